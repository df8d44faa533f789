#pragma once

#include <array>
#include <span>

#include "basis/block.hpp"
#include "integrals/potential/potential_data.hpp"

namespace torvex {

/// The Cartesian components of every degree l = 0..16 as the job state orders them: exponents of
/// component c of degree l in x, y, z, and the factor that normalises component c relative to the
/// shell's first component.
struct CartesianComponents {
  std::array<std::array<std::array<int, 3>, max_components>, max_total_l + 1> exponents{};
  std::array<std::array<double, max_components>, max_total_l + 1> norm{};
};

/// Index tables of the vertical and horizontal recursions (NAIREC), 0-based components, degrees
/// 0..16: `lower`(l, c, d) is the component of degree l - 1 that is c lowered once in direction d
/// (-1 when c has no power of d), `raise`(l, c, d) the component of degree l + 1 raised once, and
/// `direction`(l, c) the direction used for c in both recursions: one in which c has power 1 if
/// there is one (x before y before z), else the first with a power, x for s.
struct RecursionTables {
  CartesianComponents components;
  std::array<std::array<std::array<int, 3>, max_components>, max_total_l + 1> lower{};
  std::array<std::array<std::array<int, 3>, max_components>, max_total_l + 1> raise{};
  std::array<std::array<int, max_components>, max_total_l + 1> direction{};
  int highest_l = 0;

  /// Position of the component with exponents (ex, ey, ez) within its degree, -1 when the table
  /// has none.
  int component(int ex, int ey, int ez) const;

  int exponent(int l, int c, int d) const { return components.exponents[l][c][d]; }
  double norm(int l, int c) const { return components.norm[l][c]; }

 private:
  friend void NAIREC(RecursionTables& tables, int highest_l);
  std::array<int, std::size_t{18} * 18 * 18> index_{};
};

/// Builds the index tables for degrees 0..highest_l from `tables.components`.
void NAIREC(RecursionTables& tables, int highest_l);

/// Column offsets of the level area of one block pair (columns of 128 reals, 0-based, counted
/// from the level area's first column): contracted (e|s) sums in [0, o1); the three level
/// buffers start at o1, o2, o3 and the third ends at o4; horizontal region R1 is [0, o5), R2
/// [o5, o6).
struct LevelOffsets {
  int o1 = 0, o2 = 0, o3 = 0, o4 = 0, o5 = 0, o6 = 0;
};

/// What the potential integrals need sized before their loops: the index tables, the level-area
/// offsets and the number of 128-point columns of "nai work".
struct PotentialWorkSizes {
  RecursionTables tables;
  LevelOffsets offsets;
  int molecular_frame_columns = 0;  // NAISIZ1's requirement
  int columns = 0;                  // NAISIZE's: also the diatomic-frame kernels
};

/// The molecular-frame requirement over every block pair of the atoms' blocks (derivative blocks
/// included), with each block paired with every block of the same and of every earlier atom; sets
/// the level offsets and builds the index tables. The pair-geometry columns in front of the level
/// area are 4 per primitive pair at two centres and 5 at one centre; room is made for both.
/// A total angular momentum above 16 is fatal.
void NAISIZ1(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes);

/// NAISIZ1 and the column counts of the diatomic-frame kernels for the largest contraction
/// lengths of s, p, sp, d and f blocks.
void NAISIZE(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes);

/// The angular momentum the recursions take for a block: l, 1 for an sp block.
inline int angular_l(const Block& block) {
  return block.is_sp() ? 1 : block.l;
}

}  // namespace torvex
