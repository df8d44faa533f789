/*
 * Compares the block kernels with loops written out in the test, over many column counts, point
 * counts and leading dimensions. Operations with one expression per element must agree exactly,
 * while sums go through PlainSum and expect_sum because the order of additions may change the
 * rounding. Each test keeps the block as it was before the call, since the in-place kernels
 * destroy the values that the expected result needs. Random operands come from engines with fixed
 * seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "grid_kernels/column_operations.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// The element-wise operations compute one expression per element: they must match it bit for bit,
// and leave the rows beyond the points alone.
TEST(ColumnOperations, ElementWiseOperationsMatchTheirFormulaExactly) {
  // Holds a reference and spans, not copies, so it must not outlive the arrays made in the same
  // pass of the loop. y has one value per point g, c one per column k.
  struct Operands {
    const PointArray& b;
    std::span<const double> y, c;
    double f;
  };
  // One signature serves every kernel: expected gets the element's value from before the call as
  // a, and the overwriting forms leave that parameter unnamed because the old value must not
  // matter.
  struct Case {
    const char* name;
    std::function<void(MatrixView, const Operands&)> kernel;
    std::function<double(double a, const Operands&, std::size_t g, std::size_t k)> expected;
  };
  const Case cases[] = {
      {"GXBP", [](MatrixView a, const Operands& o) { GXBP(a, o.b.view()); },
       [](double a, const Operands& o, std::size_t g, std::size_t k) { return a + o.b(g, k); }},
      {"GXBM", [](MatrixView a, const Operands& o) { GXBM(a, o.b.view()); },
       [](double a, const Operands& o, std::size_t g, std::size_t k) { return a - o.b(g, k); }},
      {"GXBC", [](MatrixView a, const Operands& o) { GXBC(a, o.b.view()); },
       [](double, const Operands& o, std::size_t g, std::size_t k) { return o.b(g, k); }},
      {"GXBZ", [](MatrixView a, const Operands&) { GXBZ(a); },
       [](double, const Operands&, std::size_t, std::size_t) { return 0.0; }},
      {"GXBCHS", [](MatrixView a, const Operands&) { GXBCHS(a); },
       [](double a, const Operands&, std::size_t, std::size_t) { return -a; }},
      {"TWOJMK", [](MatrixView a, const Operands& o) { TWOJMK(a, o.y, o.b.view()); },
       [](double a, const Operands& o, std::size_t g, std::size_t k) {
         // Doubling is exact short of overflow or underflow, so it does not matter which factor
         // takes the 2. The forms with f differ: -0.75 * y can round, so their formulas fix f * y
         // as the product formed first.
         return a + 2.0 * o.y[g] * o.b(g, k);
       }},
      {"GXBOP0", [](MatrixView a, const Operands& o) { GXBOP0(o.c, o.y, a); },
       [](double, const Operands& o, std::size_t g, std::size_t k) { return o.c[k] * o.y[g]; }},
      {"GXBOPM", [](MatrixView a, const Operands& o) { GXBOPM(o.c, o.y, a); },
       [](double a, const Operands& o, std::size_t g, std::size_t k) { return a - o.c[k] * o.y[g]; }},
      {"GXBOP0F", [](MatrixView a, const Operands& o) { GXBOP0F(o.c, o.y, a, o.f); },
       [](double, const Operands& o, std::size_t g, std::size_t k) { return o.c[k] * (o.f * o.y[g]); }},
      {"GXBOPMF", [](MatrixView a, const Operands& o) { GXBOPMF(o.c, o.y, a, o.f); },
       [](double a, const Operands& o, std::size_t g, std::size_t k) { return a - o.c[k] * (o.f * o.y[g]); }},
      {"RGBL", [](MatrixView a, const Operands& o) { RGBL(a, o.b.view(), o.y); },
       [](double, const Operands& o, std::size_t g, std::size_t k) { return o.b(g, k) * o.y[g]; }},
  };
  // One engine feeds all cases in turn, so each combination gets fresh values; adding a case or a
  // size shifts the values of those after it.
  std::mt19937 engine(6);
  for (const Case& test : cases)
    for (std::size_t nsh : shell_sizes)
      for (std::size_t points : point_counts)
        for (std::size_t ld : {128u, 131u}) {
          SCOPED_TRACE(::testing::Message()
                       << test.name << " nsh " << nsh << " points " << points << " ld " << ld);
          // The two leading dimensions catch a kernel that assumes 128: with ld 131, column 1
          // starts at element 131, and a fixed step of 128 would land three rows short, still
          // inside column 0.
          const PointArray before(ld, points, nsh, engine), b(ld, points, nsh, engine);
          const std::vector<double> y = point_vector(ld, points, engine), c = random_values(nsh, engine);
          // The span over y is cut to the points in use, although the vector behind it is longer.
          // c is passed whole, one coefficient per column.
          const Operands operands{b, std::span<const double>(y.data(), points), c, -0.75};
          // The kernel works on a copy, so before still supplies the old values to the formula.
          PointArray a = before;
          test.kernel(a.view(), operands);
          EXPECT_TRUE(a.rows_beyond_untouched());
          // ASSERT stops the test at the first wrong element instead of reporting the whole block.
          // With no points the loop has no body to run, and the check on the rows beyond is what
          // remains.
          for (std::size_t k = 0; k < nsh; ++k)
            for (std::size_t g = 0; g < points; ++g)
              ASSERT_EQ(a(g, k), test.expected(before(g, k), operands, g, k)) << "g " << g << " k " << k;
        }
}

// Exact comparison is right here: negation flips only the sign, and x + x is exactly 2x in binary
// floating point, so neither step rounds.
TEST(ColumnOperations, NegatingTwiceRestoresAndCopyThenAddDoubles) {
  std::mt19937 engine(7);
  const PointArray source(128, 9, 6, engine);
  PointArray a = source;
  GXBCHS(a.view());
  GXBCHS(a.view());
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t g = 0; g < 9; ++g) EXPECT_EQ(a(g, k), source(g, k));
  EXPECT_TRUE(a.rows_beyond_untouched());
  // The target starts with random values, so a GXBC that added instead of overwriting would leave
  // them in the result.
  PointArray target(128, 9, 6, engine);
  GXBC(target.view(), source.view());
  GXBP(target.view(), source.view());
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t g = 0; g < 9; ++g) EXPECT_EQ(target(g, k), 2 * source(g, k));
}

// Sums of squares over every row, and of magnitudes over rows 0, stride, 2 stride, ...
TEST(ColumnOperations, SumsOverTheBlock) {
  // rows_visited is the count worked out by hand, points / stride rounded up: 128 points at stride
  // 10 visit rows 0, 10, ..., 120, which is 13, and 7 points at stride 2 visit 0, 2, 4 and 6.
  struct Case {
    std::size_t points, stride, rows_visited;
  };
  const Case cases[] = {{128, 10, 13}, {9, 10, 1}, {0, 5, 0}, {3, 5, 1}, {128, 1, 128}, {7, 2, 4}};
  std::mt19937 engine(8);
  for (const Case& test : cases)
    for (std::size_t nsh : shell_sizes) {
      SCOPED_TRACE(::testing::Message()
                   << "points " << test.points << " stride " << test.stride << " nsh " << nsh);
      const PointArray a(128, test.points, nsh, engine);
      PlainSum squares, magnitudes;
      std::size_t visited = 0;
      for (std::size_t k = 0; k < nsh; ++k) {
        for (std::size_t g = 0; g < test.points; ++g) squares.add(a(g, k) * a(g, k));
        // This loop needs a stride of at least 1 or it would not end, which is why stride 0 is
        // tried separately after the table.
        for (std::size_t g = 0; g < test.points; g += test.stride, ++visited)
          magnitudes.add(std::abs(a(g, k)));
      }
      // Checks the reference loop itself against the hand count before the kernel's sum is
      // compared with it.
      EXPECT_EQ(visited, test.rows_visited * nsh);
      expect_sum(SUMBLK(a.view()), squares);
      expect_sum(SUMABLK(a.view(), static_cast<int>(test.stride)), magnitudes);
    }
  // A stride below 1, which no caller passes, samples every row rather than dividing by zero.
  std::mt19937 stride_engine(20);
  const PointArray sampled(128, 11, 4, stride_engine);
  EXPECT_EQ(SUMABLK(sampled.view(), 0), SUMABLK(sampled.view(), 1));
  std::mt19937 zero_engine(9);
  // Filled with random values first, so that the zeros come from GXBZ. Squares cannot cancel one
  // another, so a single element left over would normally make the sum positive.
  PointArray zeros(128, 50, 3, zero_engine);
  GXBZ(zeros.view());
  EXPECT_EQ(SUMBLK(zeros.view()), 0.0);
}

// y(g) (=, +=) [f] sum_k c(k) A(g, k).
TEST(ColumnOperations, ContractionsWithACoefficientVector) {
  // adds says that the old y enters the result, scaled that f does. The lambdas of the unscaled
  // kernels take f only to fit the common signature.
  struct Case {
    const char* name;
    std::function<void(std::span<double>, ConstMatrixView, std::span<const double>, double)> kernel;
    bool adds, scaled;
  };
  const Case cases[] = {
      {"RCBL0", [](auto y, auto a, auto c, double) { RCBL0(y, a, c); }, false, false},
      {"RCBL0F", [](auto y, auto a, auto c, double f) { RCBL0F(y, a, c, f); }, false, true},
      {"RCBL", [](auto y, auto a, auto c, double) { RCBL(y, a, c); }, true, false},
      {"RCBLF", [](auto y, auto a, auto c, double f) { RCBLF(y, a, c, f); }, true, true},
  };
  std::mt19937 engine(10);
  for (const Case& test : cases)
    for (std::size_t nsh : shell_sizes)
      for (std::size_t points : point_counts) {
        SCOPED_TRACE(::testing::Message() << test.name << " nsh " << nsh << " points " << points);
        const PointArray a(131, points, nsh, engine);
        const std::vector<double> c = random_values(nsh, engine), before = point_vector(131, points, engine);
        std::vector<double> y = before;
        // f multiplies the sum but not the old y. With an old value of 1 and a sum of 2, the
        // scaled adding form gives 1 + 1.7 * 2 = 4.4; scaling both would give 5.1.
        const double f = 1.7;
        test.kernel(std::span<double>(y.data(), points), a.view(), c, f);
        // The tail of the vector holds NaN from the start, so a write past the last point shows up
        // as an ordinary number.
        for (std::size_t g = points; g < y.size(); ++g) EXPECT_TRUE(std::isnan(y[g]));
        for (std::size_t g = 0; g < points; ++g) {
          PlainSum sum;
          // For the overwriting forms the old value is left out of the reference, so a kernel that
          // failed to clear y would disagree.
          if (test.adds) sum.add(before[g]);
          for (std::size_t k = 0; k < nsh; ++k) sum.add((test.scaled ? f : 1.0) * c[k] * a(g, k));
          expect_sum(y[g], sum);
        }
      }
}

}  // namespace
}  // namespace torvex::test
