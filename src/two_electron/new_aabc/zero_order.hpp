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
  int kind = 0;  // 0-based atom kind, for the overflow report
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
  /// Per group (kcl > 0): the largest cnt - s over the steps s with rows (far_item_span), and the
  /// step s (1-based) of every row handled in a step, 0 for the rows within every radius
  /// (zero_step_table). Empty when kcl = 0.
  std::vector<int> far_item_span;
  std::vector<std::vector<int>> step_of_row;
  /// The two reserved "zero mat2" arrays and their group offsets: far_item_span kcl rows (Lm + 1)
  /// words and (Lm + 1) ndeg split[g][0] cnt words per group. No routine reads or writes them; each
  /// takes one word when its total is 0 (always so when kcl = 0).
  std::vector<std::size_t> far_block_offset, exact_block_offset;
  std::vector<double> far_reserve, exact_reserve;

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
/// but ikcl should always be"). Scratch comes from `arena`: the rows' distances, unit weights and
/// 1/(2p) (3 rows ndeg words), then per group the three Boys work blocks of its largest run (and
/// in the classical branch its values); a trunk too small for either stops the run with the
/// overflow report of that stage ("Too much memory asked for in procabc", "nlst2 too large >
/// ntrunk" for an exact group, "nlst1 too large > ntrunk" and five more records for a classical
/// group).
ZeroOrderData ZEROMDRIV(const ZeroOrderInput& input, TrunkArena& arena);

/// A block of zero-order values (rows, slots, items, 0:orders-1), row fastest: a group's block of
/// "zero mat1" or a gather's destination.
struct ZeroBlock {
  double* data = nullptr;
  std::size_t rows = 0, slots = 0, items = 0;
  double& at(std::size_t row, std::size_t slot, std::size_t item, std::size_t m) const {
    return data[row + rows * (slot + slots * (item + items * m))];
  }
};
/// The block of group g of the cell's data (const values seen through a writable view for the
/// copy routines, which only read it).
ZeroBlock group_block(const ZeroOrderData& zero, int group);

/// The copy routines of the gathers; j = 0..c-1 over `row_list` from `offset`, k = 0..K-1,
/// m = 0..Lz, item s of the source into item x of the destination:
///   GETZONE   dst(j, k, x, m)          = src(RL(off + j), o + k, s, m)
///   GETZONEB  dst(j, o + k, x, m)      = src(RL(off + j), o + k, s, m)
///   GETZTWO   dst(j, k, x, m)          = src(RL(off + j), k, s, m)
///   GETZTWOB  dst(j, k, x, m)          = src(RL(off + j), k, s, m)   (dst as wide as src)
///   GETZTHREE dst(j, k, x, m)          = src(RL(j), k, s, m)          (library code: nothing calls it)
struct ZeroCopy {
  std::span<const int> row_list;
  int offset = 0;       // off
  int count = 0;        // c
  int source_item = 0;  // s
  int target_item = 0;  // x
  int first_slot = 0;   // o
  int slots = 0;        // K
  int orders = 0;       // Lz
};
void GETZONE(const ZeroCopy& copy, const ZeroBlock& source, const ZeroBlock& target);
void GETZONEB(const ZeroCopy& copy, const ZeroBlock& source, const ZeroBlock& target);
void GETZTWO(const ZeroCopy& copy, const ZeroBlock& source, const ZeroBlock& target);
void GETZTWOB(const ZeroCopy& copy, const ZeroBlock& source, const ZeroBlock& target);
void GETZTHREE(const ZeroCopy& copy, const ZeroBlock& source, const ZeroBlock& target);

/// The gathers of one aa pair Y (np products) for c entries of a step, orders 0..Lz; `row_list`
/// gives each position of the caller's sorted sub-list its row in the cell's data.
struct ZeroGather {
  const ZeroOrderData& zero;
  const SigmaGroups& groups;
  int pair = 0;    // Y, 0-based
  int orders = 0;  // Lz
  std::span<const int> row_list;
  int offset = 0;  // off
  int count = 0;   // c
};
/// A step X of the classical branch (ZEROMDUMP): near (c, nn, np, 0:Lz) gets every product at the
/// near slots; far (c, kcl, np - X, 0:Lz) the products X + 1..np at the far slots.
void ZEROMDUMP(const ZeroGather& gather, int step, const ZeroBlock& near, const ZeroBlock& far);
/// The exact branch (ZEROMDUMPB): exact (c, ndeg, np, 0:Lz), every slot, rows from the list's start.
void ZEROMDUMPB(const ZeroGather& gather, const ZeroBlock& exact);
/// The entries within every radius of the classical branch (ZEROMDUMPC): exact (c, ndeg, np,
/// 0:Lz), the near slots and then the far ones.
void ZEROMDUMPC(const ZeroGather& gather, const ZeroBlock& exact);

}  // namespace torvex
