/*
 * Tabulates the monomials of one centre on the points of a block, each level built from the one
 * below, and derives the squared distances and level maxima from the filled table. The component
 * order from job_monomial_levels decides both the recursion and the place of every column. The
 * factors go in only after all levels stand, because the recursion multiplies plain monomials.
 * GETXYZD and the maxima rely on the level and point count that the last fill left in the table.
 */
#include "pseudospectral/grid_values/monomial_table.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/fatal.hpp"

namespace torvex {

MonomialLevels job_monomial_levels(const JobState& job) {
  constexpr std::size_t components_per_code = 153;  // rows of one code in the job's tables
  MonomialLevels levels;
  // Powers that belong to no indexed component keep -1.
  levels.index.fill(-1);
  // The stored tables count by code l + 1, their components from 1, and their powers plus one.
  for (int l = 0; l <= highest_monomial_level; ++l) {
    const int code = l + 1;
    for (int c = 0; c < level_components(l); ++c) {
      // Each code owns 153 consecutive rows: the first component of level 2 (code 3) is row 1 +
      // 153 * 2 = 307.
      const std::size_t row = to_size(c + 1) + components_per_code * to_size(code - 1);
      const std::array<int, 3> p{job.angular_tables.cart_exponents(row, 1) - 1,
                                 job.angular_tables.cart_exponents(row, 2) - 1,
                                 job.angular_tables.cart_exponents(row, 3) - 1};
      levels.powers[to_size(l)].push_back(p);
      levels.factor[to_size(l)].push_back(job.angular_tables.cart_norm(to_size(c + 1), to_size(code)));
      // Only powers that add up to the level and stay within 8 per axis enter the index. For xz,
      // component 4 of level 2, the key is 1 + 9 * (0 + 9 * 1) = 82 and the position 4 + 4 = 8.
      if (p[0] >= 0 && p[1] >= 0 && p[2] >= 0 && p[0] + p[1] + p[2] == l && p[0] <= 8 && p[1] <= 8 &&
          p[2] <= 8)
        levels.index[to_size(p[0] + 9 * (p[1] + 9 * p[2]))] = monomials_to_level(l - 1) + c;
    }
  }
  return levels;
}

// SETXYZL writes 1, x, y and z whatever the level, so even a table for level 0 needs four columns.
MonomialTable::MonomialTable(int capacity_level)
    : values_(to_size(grid_points_per_block * std::max(monomials_to_level(capacity_level), 4))),
      columns_(std::max(monomials_to_level(capacity_level), 4)) {}

namespace {

/// Whether component c (0-based) of level l carries its factor in the scaled table: the mixed d
/// and f components, every component from g on.
bool scaled_component(int l, int c) {
  if (l <= 1) return false;
  // Components 0 to 2 are the pure powers: xx yy zz and xxx yyy zzz.
  if (l <= 3) return c >= 3;
  return true;
}

}  // namespace

void MonomialTable::fill(const MonomialLevels& levels, int l, const Point& centre, const GridPoints& points,
                         MonomialScaling scaling) {
  if (l < 0 || monomials_to_level(l) > columns_ || l > highest_monomial_level) {
    // The plain table's own check names no sizes.
    if (scaling == MonomialScaling::plain) fatal(" Illegal to setxyza ");
    fatal(" Illegal call to setxyza ", columns_, monomials_to_level(l));
  }
  SETXYZL(levels, l, centre, points);
  if (scaling == MonomialScaling::scaled) ADDRMFAC(levels);
}

void MonomialTable::SETXYZL(const MonomialLevels& levels, int l, const Point& centre,
                            const GridPoints& points) {
  level_ = l;
  points_ = static_cast<int>(points.x.size());
  if (points_ > grid_points_per_block) fatal(" too many points in a grid block ", points_);
  const auto n = to_size(points_);
  const MatrixView T(values_.data(), grid_points_per_block, to_size(columns_));
  std::fill_n(T.column(0).data(), n, 1.0);
  const std::array<std::span<const double>, 3> xyz{points.x, points.y, points.z};
  for (std::size_t d = 0; d < 3; ++d) {
    std::span<double> column = T.column(1 + d);
    for (std::size_t g = 0; g < n; ++g) column[g] = xyz[d][g] - centre[d];
  }
  for (int level = 2; level <= l; ++level) {
    const auto& powers = levels.powers[to_size(level)];
    for (int c = 0; c < level_components(level); ++c) {
      std::array<int, 3> p = powers[to_size(c)];
      // The first axis with a power left is split off: xy, powers (1, 1, 0), becomes x times the
      // column of y.
      std::size_t d = 0;
      while (d < 3 && p[d] < 1) ++d;
      if (d == 3)
        fatal(" confused in setxyzl ", level + 1, c + 1, p[0] + 1, p[1] + 1, p[2] + 1);  // stored codes
      --p[d];
      const int lower = levels.position(p[0], p[1], p[2]);
      const std::span<const double> from = T.column(to_size(lower));
      const std::span<const double> factor = T.column(1 + d);
      const std::span<double> to = T.column(to_size(monomials_to_level(level - 1) + c));
      for (std::size_t g = 0; g < n; ++g) to[g] = factor[g] * from[g];
    }
  }
}

// Not repeatable on the same fill: a second call would multiply the factors in again.
void MonomialTable::ADDRMFAC(const MonomialLevels& levels) {
  const auto n = to_size(points_);
  const MatrixView T(values_.data(), grid_points_per_block, to_size(columns_));
  for (int level = 2; level <= level_; ++level)
    for (int c = 0; c < level_components(level); ++c) {
      if (!scaled_component(level, c)) continue;
      const double N = levels.factor[to_size(level)][to_size(c)];
      const std::span<double> column = T.column(to_size(monomials_to_level(level - 1) + c));
      for (std::size_t g = 0; g < n; ++g) column[g] *= N;
    }
}

SquaredDistances GETXYZD(const MonomialTable& table) {
  SquaredDistances d;
  const auto n = to_size(table.points());
  // Columns 4 to 6 hold xx, yy and zz, which carry no factor in either scaling, so their sum is r2
  // for both tables. Below level 2 they are not filled, and the differences are squared instead.
  const bool squares = table.level() >= 2;
  for (std::size_t g = 0; g < n; ++g) {
    double r2 = 0;
    if (squares) {
      for (int r = 4; r <= 6; ++r) r2 += table.column(r)[g];
    } else {
      for (int r = 1; r <= 3; ++r) r2 += table.column(r)[g] * table.column(r)[g];
    }
    d.r2[g] = r2;
  }
  // Only the first n entries count; the unused rest of r2 is zero and would pull the minimum down
  // to 0.
  d.minimum = n > 0 ? *std::min_element(d.r2.begin(), d.r2.begin() + static_cast<std::ptrdiff_t>(n)) : 0.0;
  return d;
}

namespace {

/// The level maxima over the sampled points, level l times scale(l).
template <class Scale>
std::vector<double> level_maxima(const MonomialTable& table, Scale scale) {
  const int top = table.level();
  // At least two entries, so that a table of level 0 still offers a value for level 1; there it
  // stays 1, while from level 1 on the sampled value replaces it.
  std::vector<double> a(to_size(std::max(top + 1, 2)), 0.0);
  a[0] = 1.0;
  a[1] = 1.0;
  const int npts = table.points();
  const int stride = npts < 20 ? 1 : 5;
  // For 128 points this makes 25 samples, at 0, 5, ..., 120. The maxima are therefore sampled
  // values, and a point in between can exceed them.
  const int samples = npts / stride;
  for (int level = 1; level <= top; ++level) {
    double largest = 0;
    for (int c = 0; c < level_components(level); ++c) {
      const std::span<const double> column = table.column(monomials_to_level(level - 1) + c);
      for (int k = 0; k < samples; ++k) largest = std::max(largest, std::abs(column[to_size(k * stride)]));
    }
    a[to_size(level)] = largest * scale(level);
  }
  return a;
}

}  // namespace

std::vector<double> GETAMXLA(const MonomialTable& table) {
  return level_maxima(table, [](int) { return 1.0; });
}

std::vector<double> GETAMXLB(const MonomialTable& table, const MonomialLevels& levels) {
  // One factor stands for the whole level, the largest in magnitude, so the result is not below
  // any sampled monomial times its own factor.
  return level_maxima(table, [&](int level) {
    double largest = 0, chosen = 0;
    for (double N : levels.factor[to_size(level)])
      if (std::abs(N) > largest) {
        largest = std::abs(N);
        chosen = N;
      }
    return std::abs(chosen);
  });
}

}  // namespace torvex
