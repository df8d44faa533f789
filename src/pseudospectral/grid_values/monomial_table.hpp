#pragma once

#include <array>
#include <span>
#include <vector>

#include "molecule/geometry.hpp"
#include "molecule/grid_distances.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

// The monomials (x - X)^px (y - Y)^py (z - Z)^pz of one atom on the points of a grid block, level
// by level (level l holds the monomials of degree l), from which every basis value of the atom is
// one product with a contracted exponential. Position r of the table (0-based) runs over the levels
// in order; within level l the monomials follow the job's component order, which for l = 0..3 is
//   1 | x y z | xx yy zz xy xz yz | xxx yyy zzz xyy xxy xxz xzz yzz yyz xyz
// and from l = 4 on rises in the power of x, within it in the power of y (z^l first, x^l last).
namespace torvex {

inline constexpr int grid_points_per_block = 128;
inline constexpr int highest_monomial_level = 9;  // powers up to 8 per axis can be looked up

/// Components of level l, (l + 1) (l + 2) / 2, and monomials of levels 0..l,
/// (l + 1) (l + 2) (l + 3) / 6 (0 for l = -1: none below level 0).
constexpr int level_components(int l) {
  return (l + 1) * (l + 2) / 2;
}
constexpr int monomials_to_level(int l) {
  return (l + 1) * (l + 2) * (l + 3) / 6;
}

/// The level of a shell type (its number of Cartesian components; 4 is sp, of level 1), -1 for a
/// number that is no shell type or lies above l = 8.
constexpr int level_of_shell_type(int type) {
  if (type == 4) return 1;
  for (int l = 0; l <= 8; ++l)
    if (level_components(l) == type) return l;
  return -1;
}

/// The job's component tables by level, 0..9: the powers of component c (0-based) of level l and
/// its factor N(c, l), and where each monomial stands in the table.
struct MonomialLevels {
  std::array<std::vector<std::array<int, 3>>, highest_monomial_level + 1> powers;
  std::array<std::vector<double>, highest_monomial_level + 1> factor;

  /// Position (0-based) in the table of the monomial with these powers, each 0..8.
  int position(int px, int py, int pz) const { return index[to_size(px + 9 * (py + 9 * pz))]; }

  std::array<int, 729> index{};
};
MonomialLevels job_monomial_levels(const JobState& job);

/// Whether a table's monomials carry the component factors: the live build scales the mixed d
/// and f monomials and every monomial from level 5 on; the unscaled table leaves them plain.
enum class MonomialScaling { scaled, plain };

/// The monomials of one centre at the points of one block: 128 rows (points), one column per
/// monomial, levels 0..level filled for the first `points` rows.
class MonomialTable {
 public:
  /// A table with room for levels 0..capacity_level (at least the four monomials up to level 1).
  explicit MonomialTable(int capacity_level);

  /// SETXYZA (scaled: SETXYZL, then ADDRMFAC) or SETXYZB (plain: SETXYZL alone): levels 0..l at
  /// the points about `centre` (the points themselves when centre is the origin). A level beyond
  /// the room or above 9 ends the run: " Illegal call to setxyza " with the room and the monomials
  /// asked for, or, for the plain table, " Illegal to setxyza " alone.
  void fill(const MonomialLevels& levels, int l, const Point& centre, const GridPoints& points,
            MonomialScaling scaling);

  /// SETXYZL: the plain monomials of levels 0..l, each from level 2 on the product of a coordinate
  /// difference and a monomial of the level below (x when it holds an x, else y, else z). A
  /// component of level 2 or more with no power at all ends the run (" confused in setxyzl ").
  void SETXYZL(const MonomialLevels& levels, int l, const Point& centre, const GridPoints& points);

  /// ADDRMFAC: multiplies the filled monomials by their factors N(c, l): the mixed d and f
  /// monomials (xy xz yz; xyy .. xyz) and every monomial from level 4 on; 1, x, y, z and the pure
  /// squares and cubes stay as they are.
  void ADDRMFAC(const MonomialLevels& levels);

  ConstMatrixView view() const { return {values_.data(), grid_points_per_block, to_size(columns_)}; }
  std::span<const double> column(int r) const { return view().column(to_size(r)); }
  int level() const { return level_; }
  int points() const { return points_; }

 private:
  std::vector<double> values_;
  int columns_ = 0;
  int level_ = 0;
  int points_ = 0;
};

/// SETXYZA and SETXYZB by their names: the scaled and the plain table of atom `centre`.
inline void SETXYZA(MonomialTable& T, const MonomialLevels& levels, int l, const Point& centre,
                    const GridPoints& points) {
  T.fill(levels, l, centre, points, MonomialScaling::scaled);
}
inline void SETXYZB(MonomialTable& T, const MonomialLevels& levels, int l, const Point& centre,
                    const GridPoints& points) {
  T.fill(levels, l, centre, points, MonomialScaling::plain);
}

/// GETXYZD: squared distances of the points from the table's centre (from the pure squares when
/// the table reaches level 2) and their minimum.
struct SquaredDistances {
  std::array<double, grid_points_per_block> r2{};
  double minimum = 0;
};
SquaredDistances GETXYZD(const MonomialTable& table);

/// GETAMXLA (scaled table) and GETAMXLB (plain table, each level times its largest factor): the
/// largest |monomial| of each level 0..l, sampled on every fifth point (every point below
/// 20 points); levels 0 and 1 start at 1.
std::vector<double> GETAMXLA(const MonomialTable& table);
std::vector<double> GETAMXLB(const MonomialTable& table, const MonomialLevels& levels);

}  // namespace torvex
