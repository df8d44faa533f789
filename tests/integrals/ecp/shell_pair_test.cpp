#include <gtest/gtest.h>

#include <cmath>

#include "ecp_fixture.hpp"

namespace torvex {
namespace {

using testing::BlockStore;

struct PairCase {
  int pattern;  // 1 both on C, 2 first on C, 3 second on C, 4 neither
  int la, lb;
  int L;  // local l: projectors 0 .. L-1
};

// The block pair over the centre by EcpShellPairs and by quadrature.
void compare_with_quadrature(const PairCase& c, double tolerance) {
  BlockStore store;
  const std::array<double, 3> C{0.1, -0.2, 0.15}, A{0.9, 0.55, -0.7}, B{-0.6, 0.8, 0.95};
  const Block block_a = store.make(c.la, {1.1, 0.35}, {0.7, 0.45});
  const Block block_b = store.make(c.lb, {0.8, 0.27}, {0.6, 0.5});
  // Blocks of one atom share its list, as the two blocks of pattern 1 do.
  std::vector<Block> blocks_a{block_a}, blocks_b{block_b}, blocks_c{block_a, block_b};
  const auto potential = testing::synthetic_potential(c.L);
  const EcpCentreTerms terms = SETVEFF(potential, 1);
  const int ic = 0, ia = (c.pattern == 1 || c.pattern == 2) ? 0 : 1,
            ib = (c.pattern == 1 || c.pattern == 3) ? 0 : 2;
  const std::array<double, 3> pa = ia == 0 ? C : A, pb = ib == 0 ? C : B;
  const bool one_atom = ia == ib;
  const std::vector<Block>& list_a = one_atom ? blocks_c : blocks_a;
  const std::vector<Block>& list_b = one_atom ? blocks_c : blocks_b;
  EcpAtom atom_a{pa, list_a, atom_max_l(list_a)}, atom_b{pb, list_b, atom_max_l(list_b)}, centre{C, {}, 0};
  const int jb = one_atom ? 1 : 0;
  std::vector<double> storage(100, 0.0);
  MatrixView V(storage.data(), 10, 10);
  EcpShellPairs pairs(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
  pairs.ABCSUPER(ic, centre, ia, atom_a, 0, ib, atom_b, jb, V);
  EXPECT_EQ(pairs.centre_pattern(), c.pattern);

  reference::QuadratureGrid grid;
  grid.polar = 36;
  const auto expected = reference::ecp_matrix_by_quadrature(testing::quadrature_potential(potential, C),
                                                            testing::quadrature_shell(block_a, pa),
                                                            testing::quadrature_shell(block_b, pb), grid);
  for (int i = 0; i < cartesian_count(c.la); ++i)
    for (int j = 0; j < cartesian_count(c.lb); ++j)
      EXPECT_NEAR(V(i, j), expected[i][j], tolerance) << "pattern " << c.pattern << " la " << c.la << " lb "
                                                      << c.lb << " L " << c.L << " (" << i << "," << j << ")";
}

TEST(EcpShellPair, MatchesQuadratureUpToD) {
  for (int pattern = 1; pattern <= 4; ++pattern)
    for (auto [la, lb] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}, {1, 2}, {2, 2}})
      compare_with_quadrature({pattern, la, lb, 3}, 1e-8);
}

// f shells, split by the centre patterns to keep each test short under the sanitizers.
TEST(EcpShellPair, MatchesQuadratureWithFOnTheCentre) {
  for (int pattern = 1; pattern <= 2; ++pattern)
    for (auto [la, lb] : std::vector<std::pair<int, int>>{{3, 0}, {0, 3}, {3, 1}, {2, 3}, {3, 3}})
      compare_with_quadrature({pattern, la, lb, 4}, 1e-6);
}

TEST(EcpShellPair, MatchesQuadratureWithFOffTheCentre) {
  for (int pattern = 3; pattern <= 4; ++pattern)
    for (auto [la, lb] : std::vector<std::pair<int, int>>{{3, 0}, {0, 3}, {3, 1}, {2, 3}, {3, 3}})
      compare_with_quadrature({pattern, la, lb, 4}, 1e-6);
}

// One object over all block pairs of two atom pairs in turn (their blocks share primitives, so
// radial integrals are carried from pair to pair) gives what a fresh object gives for each pair,
// and so does one whose block pairs come in any order, the atom pairs interleaved: the set-up
// follows the atoms it is given, not the order of the calls.
TEST(EcpShellPair, CarriedRadialsMatchAFreshStart) {
  BlockStore store;
  const std::array<double, 3> C{0.1, -0.2, 0.15}, A{0.9, 0.55, -0.7}, B{-0.6, 0.8, 0.95}, D{1.4, -0.9, 0.3};
  const std::vector<Block> on_a{store.make(0, {1.1, 0.35}, {0.7, 0.45}),
                                store.make(2, {1.1, 0.35}, {0.2, 0.9}), store.make(1, {0.35}, {1.0})};
  const std::vector<Block> on_b{store.make(1, {0.8, 0.27}, {0.6, 0.5}),
                                store.make(3, {0.8, 0.27}, {0.3, 0.8}), store.make(0, {0.27}, {1.0})};
  const auto potential = testing::synthetic_potential(4);
  const EcpCentreTerms terms = SETVEFF(potential, 1);
  const EcpAtom centre{C, on_a, 2};
  struct Case {
    int ia;
    std::array<double, 3> pa;
    int ib;
    std::array<double, 3> pb;
  };
  // Both off the centre, then one of them moved; a on the centre; b on the centre.
  const std::vector<Case> cases{{1, A, 2, B}, {3, D, 2, B}, {0, C, 2, B}, {1, A, 0, C}};
  const auto fresh = [&](const Case& c, const EcpAtom& a, const EcpAtom& b, int ja, int jb) {
    std::vector<double> v(100, 0.0);
    EcpShellPairs alone(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
    alone.ABCSUPER(0, centre, c.ia, a, ja, c.ib, b, jb, MatrixView(v.data(), 10, 10));
    return v;
  };
  EcpShellPairs carried(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
  for (const Case& c : cases) {
    const EcpAtom a{c.pa, on_a, 2}, b{c.pb, c.ib == 0 ? on_a : on_b, 3};
    for (int ja = 0; ja < 3; ++ja)
      for (int jb = 0; jb < 3; ++jb) {
        std::vector<double> got(100, 0.0);
        carried.ABCSUPER(0, centre, c.ia, a, ja, c.ib, b, jb, MatrixView(got.data(), 10, 10));
        EXPECT_EQ(got, fresh(c, a, b, ja, jb))
            << "atoms " << c.ia << " " << c.ib << " blocks " << ja << " " << jb;
      }
  }
  EcpShellPairs interleaved(testing::ecp_tables(), terms, EcpPart::both, testing::unit_norms());
  for (int k = 8; k >= 0; --k)
    for (const Case& c : cases) {
      const EcpAtom a{c.pa, on_a, 2}, b{c.pb, c.ib == 0 ? on_a : on_b, 3};
      const int ja = (k * 2) % 3, jb = k % 3;
      std::vector<double> got(100, 0.0);
      interleaved.ABCSUPER(0, centre, c.ia, a, ja, c.ib, b, jb, MatrixView(got.data(), 10, 10));
      EXPECT_EQ(got, fresh(c, a, b, ja, jb))
          << "atoms " << c.ia << " " << c.ib << " blocks " << ja << " " << jb;
    }
}

}  // namespace
}  // namespace torvex
