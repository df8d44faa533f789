#pragma once

#include <array>
#include <span>
#include <vector>

#include "molecule/geometry.hpp"
#include "molecule/grid_distances.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

// The monomials (x - X)^px (y - Y)^py (z - Z)^pz of one atom on the points of a grid block, level
// by level (level L = l + 1), from which every basis value of the atom is one product with a
// contracted exponential. Position r of the table (0-based) runs over the levels in order; within
// level L the monomials follow the job's component order, which for levels 1..4 is
//   1 | x y z | xx yy zz xy xz yz | xxx yyy zzz xyy xxy xxz xzz yzz yyz xyz
// and from level 5 on rises in the power of x, within it in the power of y (z^l first, x^l last).
namespace torvex {

inline constexpr int grid_points_per_block = 128;
inline constexpr int highest_monomial_level = 10;  // powers up to 8 per axis can be looked up

/// Components of level L, L (L + 1) / 2, and monomials of levels 1..L, L (L + 1) (L + 2) / 6.
constexpr int level_components(int L) {
  return L * (L + 1) / 2;
}
constexpr int monomials_to_level(int L) {
  return L * (L + 1) * (L + 2) / 6;
}

/// The level of a shell type (its number of Cartesian components; 4 is sp, of level 2), 0 for a
/// number that is no shell type or lies above l = 8.
constexpr int level_of_shell_type(int type) {
  if (type == 4) return 2;
  for (int L = 1; L <= 9; ++L)
    if (level_components(L) == type) return L;
  return 0;
}

/// The job's component tables by level, 1..10: the powers of component c (0-based) of level L and
/// its factor N(c, L), and where each monomial stands in the table.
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
/// monomial, levels 1..level filled for the first `points` rows.
class MonomialTable {
 public:
  /// A table with room for levels 1..capacity_level (at least the four monomials of level 2).
  explicit MonomialTable(int capacity_level);

  /// SETXYZA (scaled) or SETXYZB (plain): levels 1..L at the points about `centre` (the points
  /// themselves when centre is the origin). A level beyond the room or above 10 ends the run.
  void fill(const MonomialLevels& levels, int L, const Point& centre, const GridPoints& points,
            MonomialScaling scaling);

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
inline void SETXYZA(MonomialTable& T, const MonomialLevels& levels, int L, const Point& centre,
                    const GridPoints& points) {
  T.fill(levels, L, centre, points, MonomialScaling::scaled);
}
inline void SETXYZB(MonomialTable& T, const MonomialLevels& levels, int L, const Point& centre,
                    const GridPoints& points) {
  T.fill(levels, L, centre, points, MonomialScaling::plain);
}

/// GETXYZD: squared distances of the points from the table's centre (from the pure squares when
/// the table reaches level 3) and their minimum.
struct SquaredDistances {
  std::array<double, grid_points_per_block> r2{};
  double minimum = 0;
};
SquaredDistances GETXYZD(const MonomialTable& table);

/// GETAMXLA (scaled table) and GETAMXLB (plain table, each level times its largest factor): the
/// largest |monomial| of each level l = 0..L-1, sampled on every fifth point (every point below
/// 20 points); levels 0 and 1 start at 1.
std::vector<double> GETAMXLA(const MonomialTable& table);
std::vector<double> GETAMXLB(const MonomialTable& table, const MonomialLevels& levels);

}  // namespace torvex
