#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "basis/block.hpp"
#include "numerics/boys.hpp"

namespace torvex {

// Sizes of the point-set potential integrals. Blocks count by angular momentum l (an sp block
// counts as p); a block pair of la and lb has total angular momentum la + lb.
inline constexpr int batch_points = 128;         // points of one batch: every column holds 128 reals
inline constexpr int max_point_groups = 30;      // point groups of one batch
inline constexpr int max_primitive_pairs = 169;  // surviving primitive pairs of one block pair
inline constexpr int max_total_l = 16;           // largest total angular momentum of the recursion tables
inline constexpr int max_blocks_per_atom = 36;
inline constexpr int max_components = 153;  // Cartesian components of degree 16

/// One batch of at most 128 points (x, y, z rows), split into consecutive point groups: group g
/// (0-based) covers points group_end[g] .. group_end[g + 1] - 1.
struct PointBatch {
  int count = 0;
  alignas(64) std::array<double, batch_points> x{};
  alignas(64) std::array<double, batch_points> y{};
  alignas(64) std::array<double, batch_points> z{};
  int group_count = 0;
  std::array<int, max_point_groups + 1> group_end{};
};

/// How the Boys function is taken over one run of points.
enum class RunKind : std::int8_t {
  general = 0,  // the table, each point tested for T > 1
  far = 1,      // all points beyond the far-range cut: F_0 = (sqrt(pi)/2) / sqrt(T), upward
  scaled = 2,   // all points at T >= 1: the table with the large-T scaling, without a test
};

/// The points of every primitive pair of the current block pair split into runs: run r of pair k
/// covers points end(k, r - 1) .. end(k, r) - 1 (end(k, -1) = 0) and has kind(k, r).
struct PointRuns {
  std::array<int, max_primitive_pairs> count{};
  std::array<std::array<RunKind, max_point_groups>, max_primitive_pairs> kinds{};
  std::array<std::array<int, max_point_groups>, max_primitive_pairs> ends{};

  /// Every pair gets one general run over all np points.
  void single_run(int ncon, int np) {
    for (int k = 0; k < ncon; ++k) {
      count[k] = 1;
      kinds[k][0] = RunKind::general;
      ends[k][0] = np;
    }
  }
};

/// The surviving primitive pairs of the current block pair. Weights hold the constant of the
/// Gaussian product, exp(-ab R^2/p)/p and both contraction coefficients (the p-part coefficient
/// of an sp block); the ratios turn them into the s-part weights of sp blocks:
/// sp_ratio is the ratio of the sp block, or of the second block when both are sp;
/// sp_ratio_first the first block's when both are sp; ratio_both their product.
struct PrimitivePairs {
  int count = 0;
  std::array<double, max_primitive_pairs> weight{};
  std::array<double, max_primitive_pairs> sp_ratio{};
  std::array<double, max_primitive_pairs> sp_ratio_first{};
  std::array<double, max_primitive_pairs> ratio_both{};
  std::array<double, max_primitive_pairs> p{};
  std::array<double, max_primitive_pairs> half_inv_p{};
  std::array<double, max_primitive_pairs> rsqrt_p{};
  std::array<std::array<double, max_primitive_pairs>, 3> centre{};  // P = (aA + bB)/p
  std::array<std::array<double, max_primitive_pairs>, 3> pa{};      // P - A
  std::array<std::array<double, max_primitive_pairs>, 3> pb{};      // P - B
};

/// The Boys table as the potential integrals read it: `boys_orders` orders x (N + 2) points, point n
/// fastest, standing for u = n on u = N/(T + 1), N = `boys_points`; F_m(T) for T <= 1, F_m(T)
/// T^(m+1/2) beyond. The stored values are those of a `BoysTable` of that size.
struct BoysTableView {
  static constexpr int points = boys_points + 2;
  const double* values = nullptr;
  double far_factor = 0.0;  // sqrt(pi)/2
  double far_cut = 0.0;     // -ln(fnucut): beyond it the far-range form is exact enough

  const double* order(int m) const { return values + static_cast<std::ptrdiff_t>(m) * points; }
};

/// The block-pair columns of the integral buffer of one atom pair: entry (bi, bj), bi fastest, is
/// the first buffer column of the block pair, or `not_computed`.
struct BlockPairColumns {
  static constexpr int not_computed = -1;
  std::array<int, std::size_t{max_blocks_per_atom} * max_blocks_per_atom> column{};

  int& operator()(int bi, int bj) { return column[bi + max_blocks_per_atom * bj]; }
  int operator()(int bi, int bj) const { return column[bi + max_blocks_per_atom * bj]; }
  void clear() { column.fill(not_computed); }
  /// Marks the block pairs bi < ni, bj < nj as not computed, the only ones a pair loop names.
  void clear(int ni, int nj) {
    for (int bj = 0; bj < nj; ++bj)
      std::fill_n(column.begin() + std::ptrdiff_t{max_blocks_per_atom} * bj, ni, not_computed);
  }
};

}  // namespace torvex
