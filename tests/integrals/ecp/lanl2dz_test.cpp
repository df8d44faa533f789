/*
 * Compares shell-pair integrals over a real silver potential with numerical quadrature. silver()
 * flattens the published terms into the arrays of EcpAtomPotential, and SETVEFF prepares them once
 * for all cases. Each case then picks two shells, runs them through a new EcpShellPairs object,
 * and checks every element of the resulting rectangle against the reference. The cases differ in
 * which of the two shells sit on the silver centre.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ecp_fixture.hpp"

namespace torvex {
namespace {

using testing::BlockStore;
using Point = std::array<double, 3>;

// The silver potential of the LANL2DZ set (28 core electrons; local f, projectors s, p, d): power
// n, exponent, coefficient of each term d r^(n-2) exp(-zeta r^2).
EcpAtomPotential silver() {
  EcpAtomPotential p;
  p.local_l = 3;
  p.core_electrons = 28;
  const std::vector<std::vector<std::array<double, 3>>> blocks{{{0, 568.7006237, -0.058793},
                                                                {1, 162.3579066, -20.1145146},
                                                                {2, 51.1025755, -104.2733114},
                                                                {2, 16.9205822, -40.4539787},
                                                                {2, 6.1669596, -3.4420009}},
                                                               {{0, 76.0974658, 2.9861527},
                                                                {1, 15.3327359, 35.157646},
                                                                {2, 18.7715345, 450.1809906},
                                                                {2, 13.3663294, -866.0248308},
                                                                {2, 9.8236948, 523.1110176}},
                                                               {{0, 56.3318043, 4.9640671},
                                                                {1, 69.0609098, 21.5028219},
                                                                {2, 19.2717998, 546.0275453},
                                                                {2, 12.5770654, -600.3822556},
                                                                {2, 8.795667, 348.2949289}},
                                                               {{0, 53.4641078, 3.0467486},
                                                                {1, 40.1975457, 23.3656705},
                                                                {2, 11.9086073, 777.2540117},
                                                                {2, 9.7528183, -1238.860242},
                                                                {2, 8.1788997, 608.0677121}}};
  // The blocks are joined end to end, local first and then s, p and d, so block_terms is what
  // tells where each one starts: with five terms per block, the s projector begins at term 5 and
  // the d projector at term 15.
  for (const auto& block : blocks) {
    p.block_terms.push_back(static_cast<int>(block.size()));
    for (const auto& t : block) {
      p.powers.push_back(static_cast<int>(t[0]));
      p.exponents.push_back(t[1]);
      p.coefficients.push_back(t[2]);
    }
  }
  return p;
}

// Silver's own d and s shells and a chlorine-like p and d shell 4.3 bohr away, over the silver
// potential: the steep, cancelling terms of a real set in patterns 1, 2, 3 and 4.
TEST(EcpLanl2dz, SilverPotentialAgainstQuadrature) {
  BlockStore store;
  const Point ag{-0.53, 0.76, -0.08}, cl{-1.82, 0.84, 4.09}, h{1.1, -0.9, 1.7};
  const Block ag_d = store.make(2, {3.2, 1.1, 0.37}, {-0.35, 0.6, 0.55});
  const Block ag_s = store.make(0, {2.8, 0.9, 0.15}, {-0.9, 1.2, 0.4});
  const Block cl_p = store.make(1, {2.2, 0.45}, {-0.3, 1.05});
  const Block h_d = store.make(2, {0.8}, {1.0});
  std::vector<Block> on_ag{ag_d, ag_s}, on_cl{cl_p}, on_h{h_d};
  const EcpAtomPotential potential = silver();
  const EcpCentreTerms terms = SETVEFF(potential, 1);
  const EcpAtom centre{ag, on_ag, 2}, atom_cl{cl, on_cl, 1}, atom_h{h, on_h, 2};
  struct Case {
    // The atom index must agree with the pointer beside it. Index 0 is also the centre index given
    // to ABCSUPER, so it marks a shell that sits on the silver atom; a shell elsewhere needs
    // another number. ja and jb select a block within the atom, which for silver means 0 for d and
    // 1 for s.
    int ia;
    const EcpAtom* a;
    int ja;
    int ib;
    const EcpAtom* b;
    int jb;
  };
  const std::vector<Case> cases{{0, &centre, 0, 0, &centre, 1},    // d with s on the centre
                                {0, &centre, 0, 1, &atom_cl, 0},   // d on the centre with p
                                {1, &atom_cl, 0, 0, &centre, 1},   // p with s on the centre
                                {1, &atom_cl, 0, 2, &atom_h, 0}};  // p and d, both off the centre
  // The steepest term, with exponent 568.7, falls to 1/e at r = 1 / sqrt(568.7) = 0.042. The
  // reference therefore needs short panels close to the nucleus, or its own error would exceed the
  // 1e-8 allowed below.
  reference::QuadratureGrid grid;
  grid.inner_radius = 1.0;
  grid.inner_panel = 0.05;
  grid.radius = 12;
  grid.polar = 36;
  for (const Case& c : cases) {
    // Room for 10 by 10 elements with a fixed column step of 10, whatever the shells; the largest
    // block here has 6 functions. The step must match the index i + 10 * j in the comparison.
    std::vector<double> v(100, 0.0);
    EcpShellPairs pairs(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
    pairs.ABCSUPER(0, centre, c.ia, *c.a, c.ja, c.ib, *c.b, c.jb, MatrixView(v.data(), 10, 10));
    const Block& ba = c.a->blocks[c.ja];
    const Block& bb = c.b->blocks[c.jb];
    const auto expected = reference::ecp_matrix_by_quadrature(
        testing::quadrature_potential(potential, ag), testing::quadrature_shell(ba, c.a->position),
        testing::quadrature_shell(bb, c.b->position), grid);
    // The two shells differ in each case, so the full rectangle is compared and not just one
    // triangle: 6 + 18 + 3 + 18 = 45 elements in all.
    for (int i = 0; i < ba.type; ++i)
      for (int j = 0; j < bb.type; ++j)
        EXPECT_NEAR(v[i + 10 * j], expected[i][j], 1e-8)
            << "pattern " << pairs.centre_pattern() << " (" << i << "," << j << ")";
  }
}

}  // namespace
}  // namespace torvex
