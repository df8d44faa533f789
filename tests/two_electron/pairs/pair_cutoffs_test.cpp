#include "two_electron/pairs/pair_cutoffs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "two_electron/pairs/pair_fixture.hpp"

namespace torvex {
namespace {

using testing::PairBasisFixture;

constexpr double S = 5.568327996831708;  // pi^(3/2)

TEST(PairCutoffs, PowersFollowThePairType) {
  const auto p = apcut_powers();
  const std::vector<std::array<int, 3>> expected{{0, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 2, 1}, {1, 2, 1},
                                                 {2, 2, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 2}, {3, 3, 3},
                                                 {0, 4, 2}, {1, 4, 2}, {2, 4, 3}, {3, 4, 3}, {4, 4, 4}};
  for (std::size_t t = 0; t < 15; ++t) {
    EXPECT_EQ(p[t].f, expected[t][0]) << t;
    EXPECT_EQ(p[t].g, expected[t][1]) << t;
    EXPECT_EQ(p[t].h, expected[t][2]) << t;
  }
}

TEST(PairCutoffs, ClosedFormsAndTheirAsymmetry) {
  PairBasisFixture fx;
  fx.add(0, 0, {1.3, 0.4}, {0.6, -0.5});  // kind 0: s
  fx.add(1, 1, {0.9}, {1.1});             // kind 1: p
  const PairBasis basis = fx.basis({0, 1});
  const double t = 1e-9, d = std::sqrt(8.0) * S / t;
  const PrimitivePairCutoffs c = SETAPCUT(t, basis);
  // Two s primitives: ln(3 |ca cb| d / (2(a+b))^1.5) (a+b)/(ab).
  const double a = 1.3, b = 0.4;
  EXPECT_NEAR(c(0, 0, 0, 1), std::log(3 * 0.3 * d / std::pow(2 * (a + b), 1.5)) * (a + b) / (a * b), 1e-12);
  EXPECT_EQ(c(0, 0, 0, 1), c(0, 1, 0, 0));
  // s with p: bound 1 + b + 1 with the p exponent and q = 1.5; p with s: 1 + a_s + 1 and q = 2.5.
  const double s = 0.4, p = 0.9, cs = -0.5, cp = 1.1, sum = s + p;
  EXPECT_NEAR(c(0, 1, 1, 0),
              std::log(std::abs(cs * cp) * d * (2 + p) / std::pow(2 * sum, 1.5)) * sum / (s * p), 1e-12);
  EXPECT_NEAR(c(1, 0, 0, 1),
              std::log(std::abs(cs * cp) * d * (2 + s) / std::pow(2 * sum, 2.5)) * sum / (s * p), 1e-12);
  // A threshold of 0 is 1e-100: large, finite cut-offs.
  const PrimitivePairCutoffs loose = SETAPCUT(0.0, basis);
  EXPECT_TRUE(std::isfinite(loose(0, 0, 1, 0)));
  EXPECT_NEAR(loose(0, 0, 0, 0) - c(0, 0, 0, 0), std::log(1e-9 / 1e-100) * 2.6 / (1.3 * 1.3), 1e-9);
}

TEST(PairCutoffs, SpPartsTakeTheLargestOfTheirPartners) {
  PairBasisFixture fx;
  fx.add(0, 1, {1.5, 0.2}, {0.3, 0.8}, {0.9, 1e-30});  // an sp block, one p part far below the threshold
  fx.add(0, 0, {0.7}, {1.0});
  const PairBasis basis = fx.basis({0});
  const AtomPairLists pairs = ATPR(basis);
  const PrimitivePairCutoffs before = SETAPCUT(1e-10, basis);
  PrimitivePairCutoffs after = before;
  EQUIVAP(after, basis, pairs);
  // Primitives 0, 1 the s part, 2, 3 the p part, 4 the plain s block.
  const int partner[] = {2, 3, 0, 1, 4};
  for (int u = 0; u < 5; ++u)
    for (int v = 0; v < 5; ++v) {
      const std::array<double, 4> four{before(0, u, 0, v), before(0, partner[u], 0, v),
                                       before(0, u, 0, partner[v]), before(0, partner[u], 0, partner[v])};
      double chosen = four[0];
      for (double x : four)
        if (std::abs(x) > std::abs(chosen)) chosen = x;
      EXPECT_EQ(after(0, u, 0, v), chosen) << u << " " << v;
    }
  EXPECT_EQ(after(0, 4, 0, 4), before(0, 4, 0, 4));
  // The s part takes the large negative value of its tiny p partner.
  bool negative_taken = false;
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v)
      negative_taken |= after(0, u, 0, v) < 0 && before(0, u, 0, v) != after(0, u, 0, v);
  EXPECT_TRUE(negative_taken);
}

}  // namespace
}  // namespace torvex
