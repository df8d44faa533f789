#pragma once

// The molecule and Q of the grid J/K tests on arbitrary points: three atoms of mixed blocks with
// the package's component tables, and a Q that is not w R.

#include <cmath>
#include <vector>

#include "integrals/potential/potential_fixture.hpp"
#include "pseudospectral/grid_jk.hpp"

namespace torvex::test {

/// Three atoms: two near ones with s, sp, d and s, p blocks, one far away with sp and s.
struct GridTestMolecule {
  std::vector<TestAtom> atoms;
  GridTestMolecule() {
    const auto blocks = test::test_blocks();
    atoms.push_back(test::make_atom(0, {0.1, -0.2, 0.3}, {blocks[0], blocks[2], blocks[3]}, 0));
    atoms.push_back(test::make_atom(1, {1.3, 0.9, -0.4}, {blocks[0], blocks[1]}, 11));
    atoms.push_back(test::make_atom(2, {7.5, -3.0, 2.0}, {blocks[2], blocks[0]}, 15));
  }
  static constexpr int functions = 20;
  std::vector<AtomShells> shells() const {
    std::vector<AtomShells> s;
    for (const TestAtom& a : atoms) s.push_back(a.shells());
    return s;
  }
  /// The blocks on the grid, with the package's component tables as monomial levels.
  GridBasisSet basis() const {
    const CartesianComponents components = test::package_components();
    GridBasisSet set;
    set.levels.index.fill(-1);
    for (int L = 1; L <= highest_monomial_level; ++L)
      for (int c = 0; c < level_components(L); ++c) {
        const auto& p = components.exponents[to_size(L)][to_size(c)];
        set.levels.powers[to_size(L)].push_back(p);
        set.levels.factor[to_size(L)].push_back(components.norm[to_size(L)][to_size(c)]);
        if (p[0] <= 8 && p[1] <= 8 && p[2] <= 8)
          set.levels.index[to_size(p[0] + 9 * (p[1] + 9 * p[2]))] = monomials_to_level(L - 1) + c;
      }
    for (const TestAtom& a : atoms) {
      GridAtom atom;
      atom.centre = a.centre;
      for (const Block& b : a.blocks) {
        atom.shells.push_back({b, 0, 0});
        atom.level = std::max(atom.level, level_of_shell_type(b.type));
      }
      set.atoms.push_back(atom);
    }
    return set;
  }
};

/// Q that is not w R: every column weighted by its own function of the point.
class DistortedQ final : public QSource {
 public:
  void block_q(int atom, int block, const GridPointSet& points, ConstMatrixView r, MatrixView q) override {
    for (std::size_t c = 0; c < r.columns(); ++c)
      for (std::size_t g = 0; g < to_size(points.count); ++g)
        q(g, c) = points.w[g] * r(g, c) * distortion(atom, block, c, points.x[g]);
  }
  static double distortion(int atom, int block, std::size_t c, double x) {
    return 1.0 + 0.3 * std::sin(1.7 * x + atom + 0.5 * block + 0.25 * static_cast<double>(c));
  }
};

/// A symmetric overlap estimate of block pairs that spreads them over the three classes of the
/// thresholds 1e-6 and 1e-3.
inline double spread_overlap(int a, int ba, int c, int bc) {
  const int key = (10 * a + ba) * (10 * c + bc) + 10 * a + ba + 10 * c + bc;
  return std::pow(10.0, -(key % 9));
}

}  // namespace torvex::test
