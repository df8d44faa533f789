/*
 * Checks the list PCEN builds from the primitive pairs of two atoms' shell blocks: a prefactor,
 * exponent sum, angular index and centre for each pair kept. A fixture supplies the atoms, and a
 * constant density table makes the density weight known in advance. The two-atom tests recompute
 * the Gaussian product formulas and compare by position, so the order of the walk is tested along
 * with the numbers. The last test drives PCEN past its limits and looks for the printed message.
 */
#include "pseudospectral/far_field/charge_centres.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

struct AtomFixture {
  std::array<double, 3> centre;
  std::vector<std::vector<double>> exponents;
  std::vector<int> l;
  std::vector<Block> blocks;
  std::vector<double> smallest;

  AtomFixture(std::array<double, 3> c, std::vector<std::vector<double>> e, std::vector<int> ls)
      : centre(c), exponents(std::move(e)), l(std::move(ls)) {
    // Needs one l per exponent list, and no list may be empty because min_element's result is
    // dereferenced.
    for (std::size_t b = 0; b < exponents.size(); ++b) {
      // The exponents also fill the coefficient slot; the expected prefactors contain no
      // contraction coefficient.
      blocks.push_back(Block{l[b], cartesian_count(l[b]), 0, exponents[b], exponents[b], {}, {}});
      smallest.push_back(*std::min_element(exponents[b].begin(), exponents[b].end()));
    }
  }
  AtomShells shells(int atom) const {
    return AtomShells{atom, centre, blocks, static_cast<int>(blocks.size()), smallest, {}};
  }
};

BlockDensityMax flat_density(double value) {
  return BlockDensityMax{36, std::vector<double>(36 * 36, value)};
}

// The lists of two atoms against the closed form, pair by pair in the order of the walk.
TEST(ChargeCentres, TwoAtomsFollowTheClosedForm) {
  const AtomFixture a({0.1, -0.3, 0.2}, {{4.0, 1.1, 0.3}, {0.8, 0.2}}, {0, 1});
  const AtomFixture b({1.4, 0.9, -0.6}, {{2.5, 0.5}, {0.9}}, {0, 2});
  const PotentialSettings screening{{}, nullptr, two_pi, 1e-10, 0};
  const ChargeCentreSettings settings{two_pi, 1e-10};
  const double dmax = 0.35;
  const ChargeCentres list = PCEN(a.shells(0), b.shells(1), flat_density(dmax), -1, screening, settings);

  double r2 = 0;
  for (std::size_t k = 0; k < 3; ++k) r2 += std::pow(a.centre[k] - b.centre[k], 2);
  int entry = 0;
  // Both primitive loops run from last to first: entry 0 pairs 0.3 with 0.5, entry 5 pairs 4.0
  // with 2.5, and the four block pairs give 6 + 3 + 4 + 2 = 15 entries.
  for (std::size_t si = 0; si < 2; ++si)
    for (std::size_t sj = 0; sj < 2; ++sj)
      for (std::size_t p = a.exponents[si].size(); p-- > 0;)
        for (std::size_t q = b.exponents[sj].size(); q-- > 0;) {
          const double x = a.exponents[si][p], y = b.exponents[sj][q], s = x + y;
          // Outside the current class the weight is 10 * dmax = 3.5. The weakest pair, 4.0 with
          // 2.5, still has K of about 0.01.
          const double K = two_pi / s * std::exp(-x * y / s * r2) * 10 * dmax;
          ASSERT_GT(K, 1e-10);  // none is screened at this distance
          const auto e = static_cast<std::size_t>(entry++);
          EXPECT_NEAR(list.prefactor[e], K, 1e-14 * K);
          EXPECT_NEAR(list.exponent_sum[e], s, 1e-14 * s);
          EXPECT_EQ(list.angular_index[e], a.l[si] + b.l[sj] + 1);
          for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(list.centre[e][k], (x * a.centre[k] + y * b.centre[k]) / s, 1e-14);
        }
  EXPECT_EQ(list.count(), entry);
}

TEST(ChargeCentres, OneAtomListsEveryPairAtTheAtom) {
  const AtomFixture a({0.4, 0.2, -0.1}, {{3.0, 0.7}, {1.2}, {0.5, 0.25}}, {0, 1, 2});
  // On one atom the expected prefactor has neither exponential nor density weight, so even a
  // density maximum of 1e-30 must not screen a pair.
  const ChargeCentres list = PCEN(a.shells(0), a.shells(0), flat_density(1e-30), -1,
                                  {{}, nullptr, two_pi, 1e-10, 0}, {two_pi, 1e-10});
  int expected = 0;
  // Block pairs are taken once, but a block with itself lists its full square of primitive pairs:
  // 4 + (2 + 1) + (4 + 2 + 4) = 17.
  for (std::size_t si = 0; si < 3; ++si)
    for (std::size_t sj = 0; sj <= si; ++sj)
      expected += static_cast<int>(a.exponents[si].size() * a.exponents[sj].size());
  ASSERT_EQ(list.count(), expected);
  for (int e = 0; e < list.count(); ++e) {
    const auto k = static_cast<std::size_t>(e);
    EXPECT_NEAR(list.prefactor[k], two_pi / list.exponent_sum[k], 1e-15);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(list.centre[k][c], a.centre[c], 1e-15);
  }
}

// A block pair whose first pair (the last primitives) falls below the cut-off contributes nothing,
// though later pairs would pass, and the walk goes on with the next block pair. Blocks of the
// current class keep F = 1 (the density maxima of 1 would give 10).
TEST(ChargeCentres, ScreenedPairsAndClassFactor) {
  AtomFixture a({0, 0, 0}, {{0.4, 50.0}, {0.3}}, {0, 0});
  AtomFixture b({3.0, 0.5, 0.2}, {{60.0}, {0.35}}, {0, 0});
  const std::vector<int> classes{2, 2};
  AtomShells i = a.shells(0), j = b.shells(1);
  i.block_class = classes;
  j.block_class = classes;
  const ChargeCentres list =
      PCEN(i, j, flat_density(1.0), 2, {{}, nullptr, two_pi, 1e-30, 0}, {two_pi, 1e-6});
  const double r2 = 9.0 + 0.25 + 0.04;
  const auto K = [&](double x, double y) { return two_pi / (x + y) * std::exp(-x * y / (x + y) * r2); };
  ASSERT_LT(K(50.0, 60.0), 1e-6);
  // K(0.4, 60.0), about 0.003, is absent although it passes 1e-6: the walk left that block pair at
  // (50.0, 60.0).
  const std::vector<double> expected{K(50.0, 0.35), K(0.4, 0.35), K(0.3, 60.0), K(0.3, 0.35)};
  ASSERT_EQ(list.count(), static_cast<int>(expected.size()));
  for (std::size_t e = 0; e < expected.size(); ++e)
    EXPECT_NEAR(list.prefactor[e], expected[e], 1e-14 * expected[e]);
}

class ChargeCentreLimits : public testing::OutputTest {};

TEST_F(ChargeCentreLimits, AngularIndexAboveTheTable) {
  // With l = 8 on the first atom, the angular indices are 8 + 8 + 1 = 17 and 8 + 9 + 1 = 18, and
  // each stops with its own message.
  for (const auto& [l, text] : std::vector<std::pair<int, std::string>>{
           {8, "interpolation table for nuclear"}, {9, "coded up to total angular momentum 17"}}) {
    const AtomFixture a({0, 0, 0}, {{1.0}}, {8});
    const AtomFixture b({0.5, 0, 0}, {{1.0}}, {l});
    EXPECT_FATAL(PCEN(a.shells(0), b.shells(1), flat_density(1), -1, {{}, nullptr, two_pi, 1e-10, 0},
                      {two_pi, 1e-10}));
    EXPECT_NE(printed().find(text), std::string::npos) << l;
  }
  // One s block of 14 primitives makes 196 pairs with itself at angular index 1, so the list's
  // length is what stops this run.
  const AtomFixture big({0, 0, 0}, {std::vector<double>(14, 1.0)}, {0});
  EXPECT_FATAL(PCEN(big.shells(0), big.shells(0), flat_density(1), -1, {{}, nullptr, two_pi, 1e-10, 0},
                    {two_pi, 1e-10}));
  EXPECT_NE(printed().find("ncon.gt.npcn in nconab"), std::string::npos);
}

}  // namespace
}  // namespace torvex
