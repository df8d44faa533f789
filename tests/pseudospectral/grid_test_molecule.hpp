#pragma once

// The molecule, points and Q of the grid J/K tests on arbitrary points: three atoms of mixed
// blocks with the package's component tables, 130 random points, a Q that is not w R, and
// correction sets that spread the block pairs over the three overlap classes.

#include <cmath>
#include <random>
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
    for (int l = 0; l <= highest_monomial_level; ++l)
      for (int c = 0; c < level_components(l); ++c) {
        const auto& p = components.exponents[to_size(l)][to_size(c)];
        set.levels.powers[to_size(l)].push_back(p);
        set.levels.factor[to_size(l)].push_back(components.norm[to_size(l)][to_size(c)]);
        if (p[0] <= 8 && p[1] <= 8 && p[2] <= 8)
          set.levels.index[to_size(p[0] + 9 * (p[1] + 9 * p[2]))] = monomials_to_level(l - 1) + c;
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

/// What most grid tests set up first: the molecule, its shells, the potential rig over its atoms
/// and its grid basis. Built in place (the shells and the rig hold views of the molecule).
struct GridTestSetup {
  GridTestMolecule molecule;
  std::vector<AtomShells> shells = molecule.shells();
  PotentialRig rig{atom_pointers(molecule)};
  GridBasisSet basis = molecule.basis();

  GridTestSetup() = default;
  GridTestSetup(const GridTestSetup&) = delete;
  GridTestSetup& operator=(const GridTestSetup&) = delete;

 private:
  static std::vector<const TestAtom*> atom_pointers(const GridTestMolecule& m) {
    std::vector<const TestAtom*> atoms;
    for (const TestAtom& a : m.atoms) atoms.push_back(&a);
    return atoms;
  }
};

/// The value of every function at a point, by summing the primitives.
inline std::vector<double> plain_values(const GridTestMolecule& m, const std::array<double, 3>& p) {
  std::vector<double> v;
  for (const TestAtom& a : m.atoms) {
    const double dx = p[0] - a.centre[0], dy = p[1] - a.centre[1], dz = p[2] - a.centre[2];
    const double r2 = dx * dx + dy * dy + dz * dz;
    for (const test::OwnedBlock& b : a.owned) {
      auto shell = [&](int l, const std::vector<double>& coefficients) {
        double radial = 0;
        for (std::size_t k = 0; k < b.exponents.size(); ++k)
          radial += coefficients[k] * std::exp(-b.exponents[k] * r2);
        for (const auto& e : package_component_powers(l))
          v.push_back(radial * reference::cartesian_factor(e) * std::pow(dx, e[0]) * std::pow(dy, e[1]) *
                      std::pow(dz, e[2]));
      };
      if (b.sp) {
        shell(0, b.coefficients);
        shell(1, b.p_coefficients);
      } else {
        shell(b.l, b.coefficients);
      }
    }
  }
  return v;
}

/// A(m, n, g) over the whole basis at the points of a block, from the build's integrals.
inline std::vector<double> dense_integrals(const GridTestMolecule& m, const GridBlockRecord& block,
                                           PairPotentials& potentials) {
  const int n = m.functions, np = block.npts;
  std::vector<double> a(to_size(n * n * np), 0.0);
  potentials.set_points(block);
  for (int i = 0; i < 3; ++i)
    for (int jj = 0; jj <= i; ++jj) {
      potentials.compute(i, jj);
      const TestAtom& ai = m.atoms[to_size(i)];
      const TestAtom& aj = m.atoms[to_size(jj)];
      for (std::size_t bi = 0; bi < ai.blocks.size(); ++bi)
        for (std::size_t bj = 0; bj < (i == jj ? bi + 1 : aj.blocks.size()); ++bj) {
          const ConstMatrixView pair = potentials.block_pair(static_cast<int>(bi), static_cast<int>(bj));
          const Block& x = ai.blocks[bi];
          const Block& y = aj.blocks[bj];
          for (int c = 0; c < x.type && pair.columns() > 0; ++c)
            for (int e = 0; e < y.type; ++e)
              for (int g = 0; g < np; ++g) {
                const double value = pair(to_size(g), to_size(c + x.type * e));
                a[to_size(x.first_function + c + n * (y.first_function + e + n * g))] = value;
                a[to_size(y.first_function + e + n * (x.first_function + c + n * g))] = value;
              }
        }
    }
  return a;
}

/// 130 points in two blocks of 70 and 60, random positions and weights, every tenth near the far
/// atom. With `point_groups` the first block has three point groups (20, 25 and 25 points, of atoms
/// 1, 2, 3) and the second one; else each block is one group of atom 1.
inline std::vector<GridBlockRecord> random_grid_blocks(unsigned seed, bool point_groups) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0), w(0.05, 1.0);
  std::vector<GridBlockRecord> blocks(2);
  blocks[0].npts = 70;
  blocks[1].npts = 60;
  for (GridBlockRecord& b : blocks) {
    for (int g = 0; g < b.npts; ++g) {
      const bool far = g % 10 == 3;
      b.x[to_size(g)] = u(rng) + (far ? 7.5 : 0.6);
      b.y[to_size(g)] = u(rng) + (far ? -3.0 : 0.3);
      b.z[to_size(g)] = u(rng) + (far ? 2.0 : 0.0);
      b.w[to_size(g)] = w(rng);
    }
    b.ngroup = 1;
    b.last = {b.npts};
    b.atom = {1};
  }
  if (point_groups) {
    blocks[0].ngroup = 3;
    blocks[0].last = {20, 45, 70};
    blocks[0].atom = {1, 2, 3};
  }
  return blocks;
}

/// A random symmetric n x n matrix, elements uniform in [-1, 1).
inline std::vector<double> random_symmetric(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> d(to_size(n * n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) d[to_size(i + n * j)] = d[to_size(j + n * i)] = u(rng);
  return d;
}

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

/// Correction sets on the molecule: the two near atoms near each other, the far atom near none;
/// a d, a p and an sp block of high angular momentum; the overlap classes spread by spread_overlap.
inline GridCorrectionSets spread_correction_sets() {
  GridCorrectionSets sets;
  sets.near = {{true, true, false}, {true, true, false}, {false, false, true}};
  sets.high_angular = {{false, false, true}, {false, true}, {true, false}};
  sets.first_threshold = 1e-6;
  sets.second_threshold = 1e-3;
  sets.overlap = spread_overlap;
  return sets;
}

}  // namespace torvex::test
