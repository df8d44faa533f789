/*
 * Checks the analytic ECP derivative integrals against central differences of the plain ECP
 * integrals over a synthetic potential. Differentiating a Gaussian by its centre gives one term in
 * the shell above and, for a nonzero power, one in the shell below. So derivative_set builds those
 * two blocks, System integrates them and recombines their components, and the test compares the
 * result with integrals at displaced points. Both paths store component i of a and j of b at i +
 * 10 * j, so one index reads both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ecp_fixture.hpp"
#include "integrals/ecp/ecp_derivatives.hpp"

namespace torvex {
namespace {

using testing::BlockStore;
using Point = std::array<double, 3>;

// Position of p within shell l, or -1 if it is not there. The offset counts the components of all
// lower shells: for l = 2 it is 2 * 3 * 4 / 6 = 4, one s and three p.
int component_index(int l, const Powers& p) {
  const auto& powers = basis_component_powers();
  const int offset = l * (l + 1) * (l + 2) / 6;
  for (int i = 0; i < cartesian_count(l); ++i)
    if (powers[offset + i] == p) return i;
  return -1;
}

// The derivative set of one block: the l-1 block with -c (for l > 0), then the l+1 block with 2 alpha c.
struct DerivativeSet {
  std::vector<Block> blocks;
  // Indices into blocks. An s source has no lower block, so lower stays -1 and upper is 0;
  // otherwise they are 0 and 1.
  int lower = -1, upper = -1;
};
DerivativeSet derivative_set(BlockStore& store, const Block& b) {
  DerivativeSet d;
  std::vector<double> e(b.exponents.begin(), b.exponents.end()), down, up;
  for (std::size_t p = 0; p < e.size(); ++p) {
    down.push_back(-b.coefficients[p]);
    // The factor 2 alpha differs between primitives, so it has to go into the contraction; the
    // power of the lowered term depends on the component and is applied in basis_centre_part.
    up.push_back(2 * e[p] * b.coefficients[p]);
  }
  if (b.l > 0) {
    d.lower = static_cast<int>(d.blocks.size());
    d.blocks.push_back(store.make(b.l - 1, e, down));
  }
  d.upper = static_cast<int>(d.blocks.size());
  d.blocks.push_back(store.make(b.l + 1, e, up));
  return d;
}

// Two contracted shells and a potential whose positions are given per call. The blocks refer to
// arrays in store, which also takes the derivative blocks, so basis_centre_part is not const and
// the store grows with each call.
struct System {
  BlockStore store;
  Block a, b;
  EcpAtomPotential potential = testing::synthetic_potential(3);

  System(int la, int lb) {
    a = store.make(la, {1.2, 0.4}, {0.6, 0.5});
    b = store.make(lb, {0.9, 0.3}, {0.7, 0.4});
  }

  // <a|U|b>, atoms numbered 0 (centre), 1 (a) and 2 (b), or a on the centre.
  std::vector<double> integrals(const Point& C, const Point& A, const Point& B, bool a_on_centre) const {
    const EcpCentreTerms terms = SETVEFF(potential, 1);
    std::vector<Block> la{a}, lb{b};
    EcpAtom c{C, {}, 0}, atom_a{A, la, a.l}, atom_b{B, lb, b.l};
    std::vector<double> v(100, 0.0);
    EcpShellPairs pairs(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
    // With a_on_centre, a takes the centre's atom number 0, so the caller must pass A equal to C.
    pairs.ABCSUPER(0, c, a_on_centre ? 0 : 1, atom_a, 0, 2, atom_b, 0, MatrixView(v.data(), 10, 10));
    return v;
  }

  // d<a_i|U|b_j>/dR_d of the centre of `moved` (the basis-centre part) from the derivative integrals.
  std::vector<std::array<double, 3>> basis_centre_part(const Point& C, const Point& A, const Point& B,
                                                       bool a_on_centre, bool of_a) {
    const EcpCentreTerms terms = SETVEFF(potential, 1);
    const Block& source = of_a ? a : b;
    const DerivativeSet d = derivative_set(store, source);
    int max_l = source.l + 1;
    std::vector<Block> other{of_a ? b : a};
    EcpAtom c{C, {}, 0}, deriv{of_a ? A : B, d.blocks, max_l}, basis{of_a ? B : A, other, other[0].l};
    const int iat = of_a ? (a_on_centre ? 0 : 1) : 2, jat = of_a ? 2 : (a_on_centre ? 0 : 1);
    std::vector<std::vector<double>> blocks(d.blocks.size());
    ecp_derivative_block_pairs(testing::ecp_tables(), terms, testing::unit_norms(), 0, c, iat, deriv, jat,
                               basis, [&](int k, int, ConstMatrixView v) {
                                 // Rows are components of the differentiated block k, columns
                                 // those of the other shell. The stride of 10 holds the f shell
                                 // that a d source is raised to.
                                 blocks[k].assign(100, 0.0);
                                 for (std::size_t i = 0; i < v.rows(); ++i)
                                   for (std::size_t j = 0; j < v.columns(); ++j)
                                     blocks[k][i + 10 * j] = v(i, j);
                               });
    const auto& powers = basis_component_powers();
    const int ls = source.l, offset = ls * (ls + 1) * (ls + 2) / 6;
    const int n_other = cartesian_count(other[0].l);
    std::vector<std::array<double, 3>> g(100, {0, 0, 0});
    for (int u = 0; u < cartesian_count(ls); ++u)
      for (int j = 0; j < n_other; ++j)
        for (int dir = 0; dir < 3; ++dir) {
          Powers up = powers[offset + u], down = powers[offset + u];
          up[dir] += 1;
          down[dir] -= 1;
          double value = blocks[d.upper][component_index(ls + 1, up) + 10 * j];
          // The lowered term carries the original power, down + 1: for x^2, down is 1 and the
          // factor 2, with the minus sign already in the coefficients. The test for a negative
          // power also keeps an s source from indexing with lower = -1.
          if (down[dir] >= 0)
            value += (down[dir] + 1) * blocks[d.lower][component_index(ls - 1, down) + 10 * j];
          // Rows of the result are the components of a, columns those of b.
          const int index = of_a ? u + 10 * j : j + 10 * u;
          g[index][dir] = value;
        }
    return g;
  }
};

Point shifted(Point p, int d, double h) {
  p[d] += h;
  return p;
}

// The basis-centre parts against central differences of the integrals, and the centre's own part,
// minus their sum, against moving the centre; with a on the centre, moving that atom (its basis
// and its potential) against minus the part of b.
TEST(EcpDerivatives, MatchDifferencesOfTheIntegrals) {
  const Point C{0.1, -0.2, 0.15}, A{0.9, 0.55, -0.7}, B{-0.6, 0.8, 0.95};
  // The truncation error of a central difference goes as h^2, about 1e-8 here, and rounding
  // divided by h stays smaller still, so both fit within the tolerance of 1e-6.
  const double h = 1e-4;
  for (auto [la, lb] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 0}}) {
    System s(la, lb);
    const auto ga = s.basis_centre_part(C, A, B, false, true);
    const auto gb = s.basis_centre_part(C, A, B, false, false);
    for (int d = 0; d < 3; ++d) {
      const auto pa = s.integrals(C, shifted(A, d, h), B, false),
                 ma = s.integrals(C, shifted(A, d, -h), B, false);
      const auto pb = s.integrals(C, A, shifted(B, d, h), false),
                 mb = s.integrals(C, A, shifted(B, d, -h), false);
      const auto pc = s.integrals(shifted(C, d, h), A, B, false),
                 mc = s.integrals(shifted(C, d, -h), A, B, false);
      for (int i = 0; i < cartesian_count(la); ++i)
        for (int j = 0; j < cartesian_count(lb); ++j) {
          const int k = i + 10 * j;
          EXPECT_NEAR(ga[k][d], (pa[k] - ma[k]) / (2 * h), 1e-6) << la << lb << " A " << d;
          EXPECT_NEAR(gb[k][d], (pb[k] - mb[k]) / (2 * h), 1e-6) << la << lb << " B " << d;
          // Moving all three points together changes no integral, so the three derivatives sum to
          // zero.
          EXPECT_NEAR(-(ga[k][d] + gb[k][d]), (pc[k] - mc[k]) / (2 * h), 1e-6) << la << lb << " C " << d;
        }
    }
    // a on the centre: the atom moves as a whole.
    const auto gbc = s.basis_centre_part(C, C, B, true, false);
    for (int d = 0; d < 3; ++d) {
      // The potential and a are displaced together because they are one atom here; only B stays,
      // so the derivative is minus that of b.
      const auto p = s.integrals(shifted(C, d, h), shifted(C, d, h), B, true);
      const auto m = s.integrals(shifted(C, d, -h), shifted(C, d, -h), B, true);
      for (int i = 0; i < cartesian_count(la); ++i)
        for (int j = 0; j < cartesian_count(lb); ++j) {
          const int k = i + 10 * j;
          EXPECT_NEAR(-gbc[k][d], (p[k] - m[k]) / (2 * h), 1e-6) << la << lb << " centre atom " << d;
        }
    }
  }
}

}  // namespace
}  // namespace torvex
