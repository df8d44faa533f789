/*
 * Checks kernels that combine point blocks with a density block D of mi by mj. QDRBL and QDRBLT
 * contract D on both sides and subtract the result from one value per point, and the RDBL family
 * contracts one side and writes a block with mj columns. Each is compared with plain loops for D
 * stored directly and transposed. The size rule is tested from both sides: two sizes of at most 6
 * must each be 1, 3, 4 or 6, and once either is above 6 no check applies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "grid_kernels/density_pair_kernels.hpp"
#include "point_arrays.hpp"
#include "support/output_capture.hpp"

namespace torvex::test {
namespace {

// mi counts the columns of Q or Y and the first index of D, mj the columns of R or X and the
// second index.
struct Sizes {
  std::size_t mi, mj;
};
// Every pair of unrolled sizes, and pairs that take the general loops (either size above 6).
std::vector<Sizes> density_sizes() {
  // Sixteen pairs from the two loops and five with a size above 6. Sizes 2 and 5 appear only
  // beside a 10, since two small sizes that include one of them would stop the run.
  std::vector<Sizes> sizes;
  for (std::size_t mi : {1, 3, 4, 6})
    for (std::size_t mj : {1, 3, 4, 6}) sizes.push_back({mi, mj});
  for (Sizes s : {Sizes{10, 3}, Sizes{2, 10}, Sizes{10, 5}, Sizes{10, 10}, Sizes{15, 1}}) sizes.push_back(s);
  return sizes;
}

// v(g) -= f sum_h sum_m Q(g, h) D(h, m) R(g, m), D direct or transposed.
TEST(DensityPairKernels, PairDensityAgreesWithPlainLoops) {
  std::mt19937 engine(16);
  for (bool transposed : {false, true})
    for (const Sizes& s : density_sizes())
      for (std::size_t points : {0u, 1u, 7u, 128u})
        for (std::size_t ld : {128u, 131u}) {
          SCOPED_TRACE(::testing::Message() << (transposed ? "QDRBLT" : "QDRBL") << " mi " << s.mi << " mj "
                                            << s.mj << " points " << points << " ld " << ld);
          // Both blocks share ld and the number of points but differ in columns, so swapping Q and
          // R in the call would show whenever mi and mj differ.
          const PointArray q(ld, points, s.mi, engine), r(ld, points, s.mj, engine);
          const std::vector<double> d = random_values(s.mi * s.mj, engine),
                                    before = point_vector(ld, points, engine);
          std::vector<double> v = before;
          const double f = 2.0;
          // The same buffer is read in two shapes. With mi = 3 and mj = 4, D(2, 1) lies at 2 + 3 *
          // 1 = 5 in the direct form and at 1 + 4 * 2 = 9 in the transposed one, where the view
          // has mj rows.
          const ConstMatrixView density =
              transposed ? ConstMatrixView(d.data(), s.mj, s.mi) : ConstMatrixView(d.data(), s.mi, s.mj);
          (transposed ? QDRBLT : QDRBL)(std::span<double>(v.data(), points), r.view(), density, q.view(), f);
          // Entries past the last point were NaN before the call and must still be.
          for (std::size_t g = points; g < v.size(); ++g) EXPECT_TRUE(std::isnan(v[g]));
          for (std::size_t g = 0; g < points; ++g) {
            PlainSum sum;
            sum.add(before[g]);
            for (std::size_t h = 0; h < s.mi; ++h)
              for (std::size_t m = 0; m < s.mj; ++m)
                sum.add(-f * q(g, h) * (transposed ? d[m + s.mj * h] : d[h + s.mi * m]) * r(g, m));
            expect_sum(v[g], sum);
          }
        }
}

// X(g, m) (=, +=) [f] sum_h Y(g, h) D(h, m), for all eight forms.
TEST(DensityPairKernels, CarryThroughTheDensityAgreesWithPlainLoops) {
  using Plain = void (*)(MatrixView, ConstMatrixView, ConstMatrixView);
  using Scaled = void (*)(MatrixView, ConstMatrixView, ConstMatrixView, double);
  // Exactly one of plain and scaled is set in each row of the table. The null test on them picks
  // the call below and also decides whether f enters the reference.
  struct Kernel {
    const char* name;
    bool adds, transposed;
    Plain plain;
    Scaled scaled;
  };
  const Kernel kernels[] = {
      {"RDBL0", false, false, RDBL0, nullptr},   {"RDBL0T", false, true, RDBL0T, nullptr},
      {"RDBL0F", false, false, nullptr, RDBL0F}, {"RDBL0FT", false, true, nullptr, RDBL0FT},
      {"RDBL", true, false, RDBL, nullptr},      {"RDBLT", true, true, RDBLT, nullptr},
      {"RDBLF", true, false, nullptr, RDBLF},    {"RDBLFT", true, true, nullptr, RDBLFT},
  };
  std::mt19937 engine(17);
  const double f = -0.5;
  for (const Kernel& kernel : kernels)
    for (const Sizes& s : density_sizes())
      for (std::size_t points : {0u, 1u, 7u, 128u})
        for (std::size_t ld : {128u, 131u}) {
          SCOPED_TRACE(::testing::Message() << kernel.name << " mi " << s.mi << " mj " << s.mj << " points "
                                            << points << " ld " << ld);
          const PointArray y(ld, points, s.mi, engine), before(ld, points, s.mj, engine);
          const std::vector<double> d = random_values(s.mi * s.mj, engine);
          const ConstMatrixView density = kernel.transposed ? ConstMatrixView(d.data(), s.mj, s.mi)
                                                            : ConstMatrixView(d.data(), s.mi, s.mj);
          // x starts with random values for the overwriting forms too, so that a stale term left
          // in the output is noticed.
          PointArray x = before;
          if (kernel.plain != nullptr)
            kernel.plain(x.view(), y.view(), density);
          else
            kernel.scaled(x.view(), y.view(), density, f);
          EXPECT_TRUE(x.rows_beyond_untouched());
          const double factor = kernel.scaled != nullptr ? f : 1.0;
          for (std::size_t m = 0; m < s.mj; ++m)
            for (std::size_t g = 0; g < points; ++g) {
              PlainSum sum;
              // Only the adding forms carry the old element into the sum, and it is not multiplied
              // by f.
              if (kernel.adds) sum.add(before(g, m));
              for (std::size_t h = 0; h < s.mi; ++h)
                sum.add(factor * y(g, h) * (kernel.transposed ? d[m + s.mj * h] : d[h + s.mi * m]));
              expect_sum(x(g, m), sum);
            }
        }
}

// With both sizes at most 6, a size that is not s, p, sp or d stops the run, naming mi before mj,
// and leaves the output alone.
class DensityPairSizeRule : public torvex::testing::OutputTest {};

TEST_F(DensityPairSizeRule, BadSizesAreFatalWithTheRoutinesMessage) {
  struct Case {
    const char* routine;
    std::size_t mi, mj;
    std::string line;
  };
  // The rows fix the order of the checks as well as the text: with 2 and 2 both sizes are bad, yet
  // only mi is expected in the message. With 4 and 5, mi passes as sp and mj is the one named.
  const Case cases[] = {
      {"qdrbl", 2, 2, " bad angular momentum in qdrbl, mi=            2"},
      {"qdrbl", 1, 5, " bad angular momentum in qdrbl, mj=            5"},
      {"qdrblt", 5, 6, " bad angular momentum in qdrblt, mi=            5"},
      {"rdbl", 5, 3, " bad angular momentum in rdbl, mi=            5"},
      {"rdbl", 3, 2, " bad angular momentum in rdbl, mj=            2"},
      {"rdbl0", 2, 2, " bad angular momentum in rdbl0, mi=            2"},
      {"rdbl0ft", 4, 5, " bad angular momentum in rdbl0ft, mj=            5"},
  };
  std::mt19937 engine(18);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.routine);
    const PointArray r(128, 4, test.mj, engine), q(128, 4, test.mi, engine);
    std::vector<double> d(test.mi * test.mj, 1.0), v(4, 0.5);
    PointArray x(128, 4, test.mj, engine);
    // A copy for comparison, since x is what the rdbl kernels would write to.
    const PointArray x_before = x;
    // Made a std::string so that the tests below compare characters; == on two const char pointers
    // would compare addresses.
    const std::string routine = test.routine;
    // Every element of d is 1, so the two views differ only in shape. The transposed routines need
    // the one with mj rows.
    const ConstMatrixView density(d.data(), test.mi, test.mj), transposed(d.data(), test.mj, test.mi);
    ::testing::internal::CaptureStdout();
    // Each case matches one of these conditions, so one kernel runs. Console capture has to begin
    // before this call and be read after it, because the message is printed while the kernel runs.
    fatal_output([&] {
      if (routine == "qdrbl") QDRBL(v, r.view(), density, q.view(), 1.0);
      if (routine == "qdrblt") QDRBLT(v, r.view(), transposed, q.view(), 1.0);
      if (routine == "rdbl") RDBL(x.view(), q.view(), density);
      if (routine == "rdbl0") RDBL0(x.view(), q.view(), density);
      if (routine == "rdbl0ft") RDBL0FT(x.view(), q.view(), transposed, 2.0);
    });
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Searching with the newline attached pins the end of the number, so an expected 2 cannot
    // match the start of 25. Other console text around the line is allowed.
    EXPECT_NE(console.find(test.line + "\n"), std::string::npos) << console;
    // The sizes must be checked before anything is written. The qdrbl cases could have changed v,
    // the others x; both are checked in every case.
    EXPECT_EQ(v, std::vector<double>(4, 0.5));
    for (std::size_t k = 0; k < test.mj; ++k)
      for (std::size_t g = 0; g < 4; ++g) EXPECT_EQ(x(g, k), x_before(g, k));
  }
}

TEST(DensityPairKernels, SizesAboveSixAreNotChecked) {
  std::mt19937 engine(19);
  // 2 and 5 would be refused beside another size of at most 6, but here the partner is 10. No
  // fatal_output surrounds the calls, so a refusal would stop the run itself.
  for (Sizes s : {Sizes{2, 10}, Sizes{10, 5}, Sizes{10, 2}, Sizes{3, 10}}) {
    const PointArray q(128, 3, s.mi, engine), r(128, 3, s.mj, engine);
    const std::vector<double> d = random_values(s.mi * s.mj, engine);
    std::vector<double> v(3, 0.0);
    QDRBL(v, r.view(), ConstMatrixView(d.data(), s.mi, s.mj), q.view(), 1.0);
    PointArray x(128, 3, s.mj, engine);
    RDBL0(x.view(), q.view(), ConstMatrixView(d.data(), s.mi, s.mj));
    EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(x(2, s.mj - 1)));
  }
}

}  // namespace
}  // namespace torvex::test
