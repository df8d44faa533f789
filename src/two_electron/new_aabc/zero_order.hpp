#pragma once

// The zero-order values of a cell: for every entry (bc pair, atom a), every primitive pair k of
// the bc pair (a slot) and every aa primitive product s of the atom kind (an item),
//
//   [0]^(m) = sqrt(2/pi) W^(m + 1/2) F_m(T),   W = 1/(sigma_s + 1/(2p_k)),   T = W |P_k - A|^2 / 2,
//
// m = 0..Lm, prefactor 1 (the pair prefactors enter later through the bc and aa factors). The aa
// products are grouped by the L of their block pair, Lm = L_bc + L (+ 1 for derivatives).
//
// In a cell with far slots (kcl > 0) the rows are the entries in ascending order of their nearest
// far distance, and the far slots come first in each row. A far slot of an item is taken in its
// multipole limit when the row lies beyond the item's radius 120 sigma; those values are not made
// here: every such slot takes the classical values [0]^(m) = (2m - 1)!! / |P - A|^(2m + 1) of
// `classical`, which do not depend on the item. Sorting by distance makes the rows of each item's
// classical set a tail of the rows, so a group splits into steps: the rows of step s lie beyond
// the radii of items 0..s-1 and within those of items s..cnt-1.

#include <array>
#include <span>
#include <vector>

#include "numerics/boys.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/pairs/atom_pairs.hpp"

namespace torvex {

/// The aa primitive products of an atom kind by the L of their block pair (sigma_group): item s of
/// a group is one product with sigma = 1/(2p); block pair Y's product X is item
/// product_item[Y][X] = {group, item}. thresholds lists every item's radius 120 sigma, ascending.
struct SigmaGroups {
  struct Group {
    int L = 0;
    std::vector<double> sigma;
  };
  struct Threshold {
    double radius = 0;
    int group = 0;
    int item = 0;
  };
  std::vector<Group> groups;
  std::vector<std::vector<std::array<int, 2>>> product_item;
  std::vector<Threshold> thresholds;

  /// The classical radius of an aa product; fixed, whatever the old path's radius setting is.
  static double radius(double sigma) { return 120 * sigma; }
};
SigmaGroups sigma_groups(const KindPairs& kind);
/// The items of every kind's groups by their radius 120 sigma (RPOINTNEW): index the group, offset
/// the item, ascending; more than 2200 items in a kind ends the run (" nshp too small in rpoint: ").
std::vector<AaRadiusList> RPOINTNEW(std::span<const SigmaGroups> kinds);

/// What ZEROMDRIV reads.
struct ZeroOrderInput {
  std::span<const CellEntry> entries;
  const BcPrimitivePairs& pairs;
  std::span<const std::array<double, 3>> coordinates;
  const SigmaGroups& groups;
  int far = 0;   // kcl of the cell
  int bc_L = 0;  // L of the batch's largest bc type
  int lmax = 0;  // orders of the classical values
  bool derivative = false;
  const BoysTable& boys;
};

/// The zero-order data of a cell ("zero mat1", "zero mcl" and the row tables).
struct ZeroOrderData {
  int rows = 0;
  int degree = 0;
  int far = 0;
  std::vector<int> row_of_entry;  // zero_row_map: identity when kcl = 0
  std::vector<int> entry_of_row;
  /// Per group: split[g][q] the rows within the radius of item q, split[g][cnt] = rows;
  /// non-decreasing in q. Empty when kcl = 0.
  std::vector<std::vector<int>> split;
  std::vector<int> group_orders;          // Lm(g)
  std::vector<std::size_t> group_offset;  // start of group g's block in `values`
  std::vector<std::size_t> group_items;   // cnt of group g
  std::vector<double> values;             // per group (rows, ndeg, cnt, 0:Lm), row fastest
  std::vector<double> classical;          // (rows, kcl, 0:lmax)
  int lmax = 0;

  double value(int group, int row, int slot, int item, int m) const;
  double classical_value(int row, int far_slot, int m) const;
  /// The bc primitive pair k at slot q of row r, at r + rows q: the far pairs first, each side in
  /// pair order; k = q when kcl = 0.
  std::vector<int> pair_of_slot;
  int pair_at(int row, int slot) const {
    return pair_of_slot[static_cast<std::size_t>(row) +
                        static_cast<std::size_t>(rows) * static_cast<std::size_t>(slot)];
  }
};

/// Builds the cell's zero-order data. A row whose far count is not kcl is fatal ("BUG! Scuse me
/// but ikcl should always be"). Scratch comes from `arena`.
ZeroOrderData ZEROMDRIV(const ZeroOrderInput& input, TrunkArena& arena);

}  // namespace torvex
