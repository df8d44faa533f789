#include "pseudospectral/fitted_density_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "two_atom_columns.hpp"

namespace torvex {
namespace {

constexpr int npts = 6;

// Two atoms: an s and a p block (of high angular momentum) of the first class on atom 1, an s
// block of the second class on atom 2 (its Q is not read). The levels against the block-pair
// products written out, at the Coulomb levels that form none, the one-atom ones and all.
TEST(FittedDensityLevels, EachLevelTakesAwayItsPairsAtTheLevelsThatFormThem) {
  const testing::TwoAtomColumns columns(npts);
  const GridBlockColumns &r = columns.r, &q = columns.q;
  const std::vector<std::vector<int>>&first = columns.first, &functions = columns.functions;
  constexpr std::size_t nbf = testing::TwoAtomColumns::nbf;
  const std::vector<double>& d = columns.d;
  FittedLevelImage image{r,
                         q,
                         first,
                         functions,
                         {{1, 1}, {2}},
                         {{false, true}, {false}},
                         {},
                         0,
                         ConstMatrixView(d.data(), nbf, nbf),
                         npts};
  // The s block of atom 1 reaches "bc pair 2." with atom 2, the p block only "bc pair 1.".
  image.overlap_class = [](int, int ba, int, int) { return ba == 0 ? 2 : 1; };

  // f D(mu, nu) Q_mu(g) R_nu(g) of block pair (Q side block qa of atom 1, R side (c, bc)).
  const auto pair = [&](int qa, int c, int bc, std::size_t g) {
    double sum = 0;
    const double f = c == 1 ? 2.0 : 1.0;
    for (int mu = 0; mu < functions[0][to_size(qa)]; ++mu)
      for (int nu = 0; nu < functions[to_size(c)][to_size(bc)]; ++nu)
        sum += f *
               d[to_size(first[0][to_size(qa)] + mu) + nbf * to_size(first[to_size(c)][to_size(bc)] + nu)] *
               q.get(0, qa)(g, to_size(mu)) * r.get(c, bc)(g, to_size(nu));
    return sum;
  };
  for (const int jcor : {0, 3, 4}) {
    SCOPED_TRACE(jcor);
    image.jcor = jcor;
    const auto levels = fitted_density_levels(image);
    for (std::size_t g = 0; g < npts; ++g) {
      const double plain = pair(0, 0, 0, g);  // s with s on atom 1
      const double high = pair(0, 0, 1, g) + pair(1, 0, 0, g) + pair(1, 0, 1, g);
      const double large = pair(0, 1, 0, g), middle = pair(1, 1, 0, g);
      const double rho = plain + high + large + middle;
      const double one_atom = jcor > 1 ? 1.0 : 0.0, two_atoms = jcor >= 4 ? 1.0 : 0.0;
      EXPECT_NEAR(levels[0][g], rho, 1e-14);
      EXPECT_NEAR(levels[1][g], rho - one_atom * plain, 1e-14);
      EXPECT_NEAR(levels[2][g], rho - one_atom * (plain + high), 1e-14);
      EXPECT_NEAR(levels[3][g], rho - one_atom * (plain + high) - two_atoms * large, 1e-14);
      EXPECT_NEAR(levels[4][g], rho - one_atom * (plain + high) - two_atoms * (large + middle), 1e-14);
    }
  }
}

}  // namespace
}  // namespace torvex
