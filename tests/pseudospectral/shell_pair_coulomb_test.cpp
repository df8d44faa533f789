#include "pseudospectral/shell_pair_coulomb.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvex {
namespace {

TEST(ShellPairCoulomb, PairDensityOfOneOrbitalCarriesTheOffDiagonalFactor) {
  const std::vector<double> ca{0.5, -0.25, 0.125}, cb{2.0, -1.0};
  const OrbitalShellPair now{ca, cb, 0.5, 2.0};
  std::vector<double> d(6, 7.0);
  EXPECT_FALSE(FLYDEN(false, 3, 2, now, nullptr, 1e-6, d));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d[x + 3 * y], 2.0 * ca[x] * cb[y]);

  EXPECT_FALSE(FLYDEN(true, 3, 2, now, nullptr, 1e-6, d));
  EXPECT_EQ(d[4], ca[1] * cb[1]);  // the diagonal shell pair of an atom: factor 1

  // Below the screen the block is left as it was and reported negligible.
  std::vector<double> untouched(6, 7.0);
  EXPECT_TRUE(FLYDEN(false, 3, 2, {ca, cb, 1e-4, 1e-3}, nullptr, 1e-6, untouched));
  EXPECT_EQ(untouched, std::vector<double>(6, 7.0));

  // Written but every element at most the cut-off: negligible.
  const std::vector<double> tiny_a{1e-4, 1e-4, 1e-4}, tiny_b{1e-3, 1e-3};
  EXPECT_TRUE(FLYDEN(true, 3, 2, {tiny_a, tiny_b, 1e-3, 1e-3}, nullptr, 1e-6, d));
  EXPECT_DOUBLE_EQ(d[0], 1e-7);

  // Incremental: the difference of the two orbital sets, screened by either; equal sets cancel.
  const OrbitalShellPair below{ca, cb, 1e-4, 1e-3};
  EXPECT_TRUE(FLYDEN(false, 3, 2, below, &now, 1e-6, d));
  EXPECT_EQ(d, std::vector<double>(6, 0.0));
  const std::vector<double> old_a{0.5, -0.25, 0.0};
  const OrbitalShellPair old{old_a, cb, 0.5, 2.0};
  EXPECT_FALSE(FLYDEN(false, 3, 2, now, &old, 1e-6, d));
  EXPECT_EQ(d[2], 2.0 * ca[2] * cb[0]);
  EXPECT_EQ(d[0], 0.0);
}

TEST(ShellPairCoulomb, ProjectedBlockEntersTheRowOnceOrTwice) {
  struct Case {
    int sb_s, sb_t;
    bool diagonal;
    double times;
  };
  const std::vector<double> x{1.0, -2.0, 0.5};
  for (const Case& c : {Case{0, 0, false, 2}, Case{0, 0, true, 1}, Case{1, 0, false, 1}, Case{0, 1, false, 1},
                        Case{2, 2, false, 2}}) {
    std::vector<double> row(8, 1.0);
    JCOPY(row, 3, c.sb_s, c.sb_t, c.diagonal, x);
    EXPECT_EQ(row[3], 1.0) << "the leading word";
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(row[4 + k], 1.0 + c.times * x[k]) << c.sb_s << c.sb_t;
    EXPECT_EQ(row[7], 1.0);
  }
}

}  // namespace
}  // namespace torvex
