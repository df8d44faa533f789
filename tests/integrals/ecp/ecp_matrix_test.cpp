/*
 * Builds a small three-atom model and checks the ECP matrix that GETECP00 returns for it. Molecule
 * lays out the blocks and numbers their functions, ecp_matrix runs the build on a zeroed square
 * matrix, and rotation_of_components supplies the mixing used to compare a rotated molecule with
 * the old one. Other tests take a single centre against quadrature, switch the potentials off, or
 * pass input that must end in a fatal error. Matrices are stored by columns, with element (i, j)
 * at i + j * nbf.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ecp_fixture.hpp"
#include "integrals/ecp/ecp_matrix.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::BlockStore;

// Atoms: 0 an ECP centre with s, sp and d blocks; 1 a plain atom with p and f blocks; 2 an ECP
// centre of another kind with an s block.
struct Molecule {
  BlockStore store;
  std::vector<std::vector<Block>> blocks;
  EcpSystem system;

  explicit Molecule(const std::array<std::array<double, 3>, 3>& positions) {
    blocks.resize(3);
    blocks[0] = {store.make(0, {2.2, 0.6}, {0.5, 0.6}), store.make(1, {0.9, 0.3}, {0.4, 0.7}, {0.3, 0.8}),
                 store.make(2, {1.0}, {1.0})};
    blocks[1] = {store.make(1, {1.3, 0.4}, {0.5, 0.6}), store.make(3, {0.8}, {1.0})};
    blocks[2] = {store.make(0, {1.7, 0.5}, {0.6, 0.5})};
    // Functions are numbered atom by atom, and b.type is the number of functions in a block: 1 + 4
    // + 6, then 3 + 10, then 1, so nbf becomes 25. The numbering has to precede the filling of the
    // atoms, so that the blocks handed over carry their first_function.
    int first = 0;
    for (auto& atom : blocks)
      for (auto& b : atom) {
        b.first_function = first;
        first += b.type;
      }
    system.nbf = first;
    for (int a = 0; a < 3; ++a) system.atoms.push_back({positions[a], blocks[a], atom_max_l(blocks[a])});
    system.potentials = {testing::synthetic_potential(3), EcpAtomPotential{},
                         testing::synthetic_potential(1)};
    system.component_norm = testing::unit_norms();
    system.separable.atom_kind = {0, 1, 2};
    system.separable.kind_atom = {0, 1, 2};
  }
};

const std::array<std::array<double, 3>, 3> geometry{{{0.1, -0.2, 0.15}, {1.2, 0.9, -0.7}, {-1.1, 0.7, 1.3}}};

std::vector<double> ecp_matrix(const EcpSystem& system, int mode) {
  std::vector<double> h(static_cast<std::size_t>(system.nbf) * system.nbf);
  GETECP00(testing::ecp_tables(), system, mode, MatrixView(h.data(), system.nbf, system.nbf));
  return h;
}

// Coefficient of monomial i in monomial j of the rotated coordinates y_k = sum_d R(d, k) x_d, for
// the components of degree l in the basis order (unit factors).
std::vector<std::vector<double>> rotation_of_components(int l,
                                                        const std::array<std::array<double, 3>, 3>& R) {
  const auto& powers = basis_component_powers();
  // The degrees below l take up l (l + 1) (l + 2) / 6 places in the list; for l = 2 the components
  // start at 4, after one s and three p.
  const int offset = l * (l + 1) * (l + 2) / 6, n = cartesian_count(l);
  std::vector<std::vector<double>> t(n, std::vector<double>(n, 0));
  for (int j = 0; j < n; ++j) {
    // Expand prod_k y_k^p_k as a polynomial in x.
    std::map<Powers, double> poly{{{0, 0, 0}, 1.0}};
    for (int k = 0; k < 3; ++k)
      for (int e = 0; e < powers[offset + j][k]; ++e) {
        // Each factor y_k is multiplied into a fresh map, since poly is still being read. Equal
        // monomials are summed: in y_0 y_1 the term x_0 x_1 gets R[0][0] R[1][1] + R[1][0]
        // R[0][1].
        std::map<Powers, double> next;
        for (const auto& [p, c] : poly)
          for (int d = 0; d < 3; ++d) {
            Powers q = p;
            q[d] += 1;
            next[q] += c * R[d][k];
          }
        poly = next;
      }
    for (int i = 0; i < n; ++i) t[i][j] = poly.count(powers[offset + i]) ? poly.at(powers[offset + i]) : 0.0;
  }
  return t;
}

TEST(EcpMatrix, SymmetricAndInvariantUnderRotation) {
  Molecule m(geometry);
  const int nbf = m.system.nbf;
  const auto h = ecp_matrix(m.system, 0);
  // The comparison is exact, so both triangles must hold the same number, not two values that
  // agree to rounding.
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) EXPECT_EQ(h[i + j * nbf], h[j + i * nbf]);

  // Rotate the molecule: x' = R^T x (R orthogonal); a function of the rotated molecule in the
  // rotated frame equals, in the old frame, a combination of the old components.
  const double a = 0.7, b = -0.4, c = 1.1;
  const std::array<std::array<double, 3>, 3> Rz{
      {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  const std::array<std::array<double, 3>, 3> Ry{
      {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const std::array<std::array<double, 3>, 3> Rx{
      {{1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}}};
  std::array<std::array<double, 3>, 3> R{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 3; ++q) R[i][j] += Rz[i][k] * Ry[k][q] * Rx[q][j];
  std::array<std::array<double, 3>, 3> rotated{};
  // The sum runs over the first index of R, as in y_k of rotation_of_components. Positions and
  // functions must turn the same way, or the comparison fails.
  for (int at = 0; at < 3; ++at)
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d) rotated[at][k] += R[d][k] * geometry[at][d];
  Molecule r(rotated);
  const auto hr = ecp_matrix(r.system, 0);
  // Full transformation T: function j of the rotated set = sum_i T(i, j) function i of the old set.
  std::vector<double> T(static_cast<std::size_t>(nbf) * nbf, 0.0);
  for (const auto& atom : m.blocks)
    for (const Block& blk : atom) {
      auto add = [&](int l, int first) {
        const auto t = rotation_of_components(l, R);
        for (int i = 0; i < cartesian_count(l); ++i)
          for (int j = 0; j < cartesian_count(l); ++j) T[(first + i) + (first + j) * nbf] = t[i][j];
      };
      // An sp block holds s at its first function and p in the next three; the two degrees do not
      // mix, so T gets two separate blocks.
      if (blk.is_sp()) {
        add(0, blk.first_function);
        add(1, blk.first_function + 1);
      } else {
        add(blk.l, blk.first_function);
      }
    }
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) {
      // This is element (i, j) of T^T h T, because T[p + i * nbf] is T(p, i).
      double expected = 0;
      for (int p = 0; p < nbf; ++p)
        for (int q = 0; q < nbf; ++q) expected += T[p + i * nbf] * h[p + q * nbf] * T[q + j * nbf];
      EXPECT_NEAR(hr[i + j * nbf], expected, 1e-10) << i << " " << j;
    }
}

TEST(EcpMatrix, SpBlocksAgainstQuadrature) {
  Molecule m(geometry);
  const int nbf = m.system.nbf;
  // The zeros matter: an element that the call leaves untouched is later expected to be exactly 0.
  std::vector<double> h(static_cast<std::size_t>(nbf) * nbf, 0.0);
  ecp_centre_block_pairs(testing::ecp_tables(), m.system, 2, 0, MatrixView(h.data(), nbf, nbf));
  // The sp block of atom 0 with itself over centre 2 (pattern 4): lower triangle plus V(2..4, 1).
  const Block& sp = m.blocks[0][1];
  const auto potential = testing::quadrature_potential(m.system.potentials[2], geometry[2]);
  reference::QuadratureGrid grid;
  grid.polar = 30;
  const auto ss = reference::ecp_matrix_by_quadrature(potential, testing::quadrature_shell(sp, geometry[0]),
                                                      testing::quadrature_shell(sp, geometry[0]), grid);
  const auto ps =
      reference::ecp_matrix_by_quadrature(potential, testing::quadrature_shell(sp, geometry[0], true),
                                          testing::quadrature_shell(sp, geometry[0]), grid);
  const auto pp =
      reference::ecp_matrix_by_quadrature(potential, testing::quadrature_shell(sp, geometry[0], true),
                                          testing::quadrature_shell(sp, geometry[0], true), grid);
  // The s block of atom 0 takes function 0, so f = 1: the s-s element is (1, 1), p-s is in rows 2
  // to 4 of column 1, and p-p starts at (2, 2).
  const int f = sp.first_function;
  EXPECT_NEAR(h[f + f * nbf], ss[0][0], 1e-9);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(h[(f + 1 + i) + f * nbf], ps[i][0], 1e-9);
    EXPECT_EQ(h[f + (f + 1 + i) * nbf], 0.0);  // left to the mirror sum
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(h[(f + 1 + i) + (f + 1 + j) * nbf], pp[i][j], 1e-9);
  }
}

TEST(EcpMatrix, NoCentreGivesZero) {
  Molecule m(geometry);
  // Only the core count is cleared and the terms stay, so core_electrons alone must decide whether
  // an atom acts as a centre.
  m.system.potentials[0].core_electrons = 0;
  m.system.potentials[2].core_electrons = 0;
  for (double x : ecp_matrix(m.system, 0)) EXPECT_EQ(x, 0.0);
  for (double x : ecp_matrix(m.system, 1)) EXPECT_EQ(x, 0.0);
}

TEST(EcpMatrix, RefusesBlocksBeyondFBeforeAnySetUp) {
  Molecule m(geometry);
  m.blocks[1].push_back(m.store.make(4, {0.9}, {1.0}));
  // The new block starts at the old nbf, 25, so this line has to come before the count grows by
  // the 15 functions of l = 4. The atom's block list and max_l are then set again to take in the
  // new block.
  m.blocks[1].back().first_function = m.system.nbf;
  m.system.nbf += 15;
  m.system.atoms[1].blocks = m.blocks[1];
  m.system.atoms[1].max_l = 4;
  std::vector<double> h(static_cast<std::size_t>(m.system.nbf) * m.system.nbf);
  EXPECT_FATAL(
      GETECP00(testing::ecp_tables(), m.system, 0, MatrixView(h.data(), m.system.nbf, m.system.nbf)));
}

TEST(EcpMatrix, PotentialLimitsAreFatal) {
  EcpAtomPotential p = testing::synthetic_potential(2);
  p.powers[4] = 3;
  EXPECT_FATAL(SETVEFF(p, 1));
  EcpAtomPotential five = testing::synthetic_potential(3);
  // The near-centre tests use local_l = 4 without an error; 5 is refused.
  five.local_l = 5;
  EXPECT_FATAL(SETVEFF(five, 1));
  // With one local term and no projectors, the half-open local range is [0, 1) and the projector
  // range for l = 0 is empty.
  EcpAtomPotential none;
  none.core_electrons = 2;
  none.block_terms = {1};
  none.powers = {2};
  none.exponents = {1.0};
  none.coefficients = {-1.0};
  const EcpCentreTerms t = SETVEFF(none, 1);
  EXPECT_EQ(t.lmax, 0);
  EXPECT_EQ(t.local_first(), 0);
  EXPECT_EQ(t.local_end(), 1);
  EXPECT_EQ(t.projector_first(0), t.projector_end(0));
}

}  // namespace
}  // namespace torvex
