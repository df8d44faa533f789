/*
 * Runs twelve exchange kernels through one reference loop, selected by four flags: which shell is
 * written, whether the output is added to, whether the contracted factor is constant over the
 * points, and whether f scales the result. The block A holds one column per pair of shell
 * components, with the first shell's index running fastest. Exchanging the written and the
 * contracted shell therefore changes the column lookup but not the data. A second test ties an
 * overwriting form to its adding partner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "grid_kernels/exchange_kernels.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// Every exchange kernel against the plain double loop: out(g, w) (=, +=) [f] sum_c A(g, k(w, c)) x,
// k = w + mi c when the first shell is written and c + mi w when the second is.
TEST(ExchangeKernels, AgreeWithPlainLoops) {
  // constant selects the factor in the sum: one coefficient per contracted column, or x, which
  // also varies with the point. The lambdas accept both and pass on the one their kernel takes.
  struct Kernel {
    const char* name;
    bool writes_first, adds, constant, scaled;
    std::function<void(MatrixView, ConstMatrixView, std::span<const double>, ConstMatrixView, double)> call;
  };
  const Kernel kernels[] = {
      {"KOPI", true, true, false, false, [](auto out, auto x, auto, auto a, double) { KOPI(out, x, a); }},
      {"KOPI0", true, false, false, false, [](auto out, auto x, auto, auto a, double) { KOPI0(out, x, a); }},
      {"KOPJ", false, true, false, false, [](auto out, auto x, auto, auto a, double) { KOPJ(out, x, a); }},
      {"KOPJ0", false, false, false, false, [](auto out, auto x, auto, auto a, double) { KOPJ0(out, x, a); }},
      {"KOPILTR", true, true, true, false,
       [](auto out, auto, auto c, auto a, double) { KOPILTR(out, c, a); }},
      {"KOPI0LTR", true, false, true, false,
       [](auto out, auto, auto c, auto a, double) { KOPI0LTR(out, c, a); }},
      {"KOPJLTR", false, true, true, false,
       [](auto out, auto, auto c, auto a, double) { KOPJLTR(out, c, a); }},
      {"KOPJ0LTR", false, false, true, false,
       [](auto out, auto, auto c, auto a, double) { KOPJ0LTR(out, c, a); }},
      {"KOPILTRF", true, true, true, true,
       [](auto out, auto, auto c, auto a, double f) { KOPILTRF(out, c, a, f); }},
      {"KOPI0LTRF", true, false, true, true,
       [](auto out, auto, auto c, auto a, double f) { KOPI0LTRF(out, c, a, f); }},
      {"KOPJLTRF", false, true, true, true,
       [](auto out, auto, auto c, auto a, double f) { KOPJLTRF(out, c, a, f); }},
      {"KOPJ0LTRF", false, false, true, true,
       [](auto out, auto, auto c, auto a, double f) { KOPJ0LTRF(out, c, a, f); }},
  };
  struct Sizes {
    std::size_t mi, mj;
  };
  // Shells s to f, sizes that take the general loops, and written shells wider than the groups
  // of written columns that the unrolled forms take at a time.
  const Sizes sizes[] = {{1, 1}, {3, 1},  {1, 3},  {4, 6},  {6, 4},   {6, 6}, {2, 5},
                         {5, 2}, {15, 1}, {1, 15}, {10, 4}, {10, 10}, {3, 10}};
  std::mt19937 engine(14);
  const double f = -0.6;
  for (const Kernel& kernel : kernels)
    for (const Sizes& size : sizes)
      for (std::size_t points : point_counts) {
        SCOPED_TRACE(::testing::Message()
                     << kernel.name << " mi " << size.mi << " mj " << size.mj << " points " << points);
        // The output has one column per component of the written shell, and the sum runs over the
        // other shell. For 15 by 1 with the first shell written, that is fifteen columns of a
        // single term each.
        const std::size_t written = kernel.writes_first ? size.mi : size.mj;
        const std::size_t contracted = kernel.writes_first ? size.mj : size.mi;
        // Both x and the coefficients are drawn for every kernel, though each uses only one of
        // them.
        const PointArray a(128, points, size.mi * size.mj, engine), x(128, points, contracted, engine);
        const std::vector<double> coefficients = random_values(contracted, engine);
        const PointArray before(128, points, written, engine);
        // Starts from random values even for the overwriting forms, which must not let them
        // through.
        PointArray out = before;
        kernel.call(out.view(), x.view(), coefficients, a.view(), f);
        EXPECT_TRUE(out.rows_beyond_untouched());
        for (std::size_t w = 0; w < written; ++w)
          for (std::size_t g = 0; g < points; ++g) {
            PlainSum sum;
            if (kernel.adds) sum.add(before(g, w));
            for (std::size_t c = 0; c < contracted; ++c) {
              // With mi = 3 and mj = 4, w = 2 and c = 1 read column 2 + 3 * 1 = 5 when the first
              // shell is written, but 1 + 3 * 2 = 7 when the second is. The multiplier is mi both
              // times.
              const std::size_t k = kernel.writes_first ? w + size.mi * c : c + size.mi * w;
              sum.add((kernel.scaled ? f : 1.0) * a(g, k) * (kernel.constant ? coefficients[c] : x(g, c)));
            }
            expect_sum(out(g, w), sum);
          }
      }
}

// An overwriting form followed by the adding one gives twice the contraction.
TEST(ExchangeKernels, OverwriteThenAddGivesTwice) {
  std::mt19937 engine(15);
  // Twelve columns of A are 3 written times 4 contracted, matching the three columns of the
  // outputs and the four of x.
  const PointArray a(128, 20, 12, engine), x(128, 20, 4, engine);
  // The two outputs start from different random values, so they agree after KOPI0 only if it
  // overwrites.
  PointArray once(128, 20, 3, engine), twice(128, 20, 3, engine);
  KOPI0(once.view(), x.view(), a.view());
  KOPI0(twice.view(), x.view(), a.view());
  KOPI(twice.view(), x.view(), a.view());
  // Exact equality relies on KOPI forming the whole sum S before adding it: S + S is exactly 2S,
  // whereas adding the four products to S one at a time could round differently.
  for (std::size_t w = 0; w < 3; ++w)
    for (std::size_t g = 0; g < 20; ++g) EXPECT_EQ(twice(g, w), 2 * once(g, w));
}

}  // namespace
}  // namespace torvex::test
