/*
 * Computes the zero-order values [0]^(m) of one atom kind's aa products with the bc primitive
 * pairs and hands them out in compact blocks. sigma_groups merges the aa products of equal L into
 * groups sorted by sigma; ZEROMDRIV then orders the rows, gathers their distances and fills one
 * block per group, leaving out the far slots where a row lies beyond an item's radius. The
 * ZEROMDUMP routines copy the values of one pair's products for a list of rows. The split counts
 * tie these stages together: they decide which values are written, and a read outside them yields
 * NaN.
 */
#include "two_electron/new_aabc/zero_order.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/classical_values.hpp"

namespace torvex {

// Works in two passes, because an item number is known only after the sort. With one L, pair 0
// holding sigma 0.9 and 0.1 and pair 1 holding 0.5, the items are 0.1, 0.5, 0.9, so
// product_item[0] becomes {0, 2}, {0, 0} and product_item[1] becomes {0, 1}.
SigmaGroups sigma_groups(const KindPairs& kind) {
  SigmaGroups out;
  out.product_item.resize(kind.pairs.size());
  // Items of a group in ascending sigma, so that their radii ascend too and the rows within an
  // item's radius are a leading run of the distance-sorted rows, for every block pair alike.
  struct Product {
    double sigma;
    std::size_t pair;
    std::size_t product;
  };
  std::vector<std::vector<Product>> products;
  for (std::size_t y = 0; y < kind.pairs.size(); ++y) {
    const BlockPair& pair = kind.pairs[y];
    const int L = pair_angular[static_cast<std::size_t>(pair.type)].L();
    auto group = std::ranges::find(out.groups, L, &SigmaGroups::Group::L);
    if (group == out.groups.end()) {
      // products runs parallel to out.groups, so both must grow together. The iterator is renewed
      // from insert, and only the index g is used afterwards.
      group = out.groups.insert(out.groups.end(), {L, {}});
      products.emplace_back();
    }
    const auto g = static_cast<std::size_t>(group - out.groups.begin());
    const std::span<const double> sigma = kind.half_inverses(pair);
    out.product_item[y].resize(sigma.size());
    for (std::size_t x = 0; x < sigma.size(); ++x) products[g].push_back({sigma[x], y, x});
  }
  for (std::size_t g = 0; g < products.size(); ++g) {
    std::ranges::stable_sort(products[g], {}, &Product::sigma);
    for (const Product& p : products[g]) {
      const int item = static_cast<int>(out.groups[g].sigma.size());
      out.product_item[p.pair][p.product] = {static_cast<int>(g), item};
      out.thresholds.push_back({SigmaGroups::radius(p.sigma), static_cast<int>(g), item});
      out.groups[g].sigma.push_back(p.sigma);
    }
  }
  // order_rows walks this list once beside the ascending row distances, so it has to ascend across
  // all groups and not just within each.
  std::ranges::stable_sort(out.thresholds, {}, &SigmaGroups::Threshold::radius);
  return out;
}

// Gives one list per kind, in the order of `kinds`. Each radius goes in with its group and item at
// the same index, so the three arrays must stay equally long.
std::vector<AaRadiusList> RPOINTNEW(std::span<const SigmaGroups> kinds) {
  std::vector<AaRadiusList> out;
  for (const SigmaGroups& kind : kinds) {
    std::vector<double> radius;
    std::vector<int> group_of, item_of;
    for (std::size_t g = 0; g < kind.groups.size(); ++g)
      for (std::size_t q = 0; q < kind.groups[g].sigma.size(); ++q) {
        radius.push_back(SigmaGroups::radius(kind.groups[g].sigma[q]));
        group_of.push_back(static_cast<int>(g));
        item_of.push_back(static_cast<int>(q));
      }
    out.push_back(sorted_radius_list(radius, group_of, item_of));
  }
  return out;
}

// The row runs fastest and the order slowest, the layout in which the block is filled. Nothing is
// range-checked. In the classical branch, a far slot of an item that the row's step takes
// classically reads as NaN; classical_value has the number for it.
double ZeroOrderData::value(int group, int row, int slot, int item, int m) const {
  const auto n = static_cast<std::size_t>(rows), d = static_cast<std::size_t>(degree);
  const auto g = static_cast<std::size_t>(group);
  return values[group_offset[g] + static_cast<std::size_t>(row) +
                n * (static_cast<std::size_t>(slot) +
                     d * (static_cast<std::size_t>(item) + group_items[g] * static_cast<std::size_t>(m)))];
}

// There is no item index: these values come from the distance with unit weight and do not involve
// sigma, so one array serves every group. far_slot equals the slot number, as the far slots come
// first in a row.
double ZeroOrderData::classical_value(int row, int far_slot, int m) const {
  const auto n = static_cast<std::size_t>(rows), f = static_cast<std::size_t>(far);
  return classical[static_cast<std::size_t>(row) +
                   n * (static_cast<std::size_t>(far_slot) + f * static_cast<std::size_t>(m))];
}

namespace {

/// The rows, slots and items of one run of exact values of a group.
struct ExactRun {
  std::span<const int> rows;  // rows of the block
  // Both ranges run upwards from their first index. Items count in the group's sigma order, not in
  // the product order of a pair.
  int first_slot = 0, slots = 0;
  int first_item = 0, items = 0;
};

/// Copies a (c, K, S, M) block into a group's block at its rows, slot offset and item offset:
/// ZDUMP (every item, slots from `first_slot`) and ZDUMP2 (the far slots, items from `first_item`)
/// are the two uses of it.
void place_run(const ExactRun& run, ConstMatrixView values, const ZeroBlock& block, int orders) {
  // The source index j + c (k + K s) must match the packing that exact_values uses for the same
  // run; a change to one loop order has to be made in both.
  const std::size_t c = run.rows.size(), K = static_cast<std::size_t>(run.slots),
                    S = static_cast<std::size_t>(run.items);
  for (int m = 0; m <= orders; ++m)
    for (std::size_t s = 0; s < S; ++s)
      for (std::size_t k = 0; k < K; ++k)
        for (std::size_t j = 0; j < c; ++j)
          block.at(static_cast<std::size_t>(run.rows[j]), static_cast<std::size_t>(run.first_slot) + k,
                   static_cast<std::size_t>(run.first_item) + s, static_cast<std::size_t>(m)) =
              values(j + c * (k + K * s), static_cast<std::size_t>(m));
}
/// ZDUMP: the near slots of a run of rows, every item.
void ZDUMP(const ExactRun& run, ConstMatrixView values, const ZeroBlock& block, int orders) {
  place_run(run, values, block, orders);
}
/// ZDUMP2: the far slots of a run of rows, the items past the step's classical ones.
void ZDUMP2(const ExactRun& run, ConstMatrixView values, const ZeroBlock& block, int orders) {
  place_run(run, values, block, orders);
}

// A single-use worker: build moves the result out, and the input and the arena are held by
// reference. The distance, weight and half-inverse spans lie in the trunk, so they are valid only
// inside the scope that ZEROMDRIV opens.
class ZeroOrderBuilder {
 public:
  ZeroOrderBuilder(const ZeroOrderInput& in, TrunkArena& arena) : in_(in), arena_(arena) {}

  // The order of the calls matters. order_rows fixes entry_of_row, through which gather_rows reads
  // the entries, and split, from which lay_out_groups derives the runs. All groups are laid out
  // before any is filled, since their blocks share one array.
  ZeroOrderData build() {
    const int n = static_cast<int>(in_.entries.size());
    const int ndeg = in_.pairs.degree;
    out_.rows = n, out_.degree = ndeg, out_.far = in_.far, out_.lmax = in_.lmax;
    take_row_scratch();
    order_rows();
    if (in_.far == 0)
      GENZDAT();
    else
      GENZDATCL();
    lay_out_groups();
    std::iota(all_rows_.begin(), all_rows_.end(), 0);
    for (int g = 0; g < static_cast<int>(in_.groups.groups.size()); ++g) {
      if (in_.far == 0)
        DOZEROMC(g);
      else
        ZEROMPRCL(g);
    }
    return std::move(out_);
  }

 private:
  std::size_t group_items(int g) const { return in_.groups.groups[static_cast<std::size_t>(g)].sigma.size(); }

  // D, U and H: |P - A|^2, the unit weights of the classical values and 1/(2p), per row and slot.
  void take_row_scratch() {
    const std::size_t words = static_cast<std::size_t>(out_.rows) * static_cast<std::size_t>(out_.degree);
    if (3 * words > arena_.available()) {
      out().list(" Too much memory asked for in procabc");
      out().list(" Want x trunk is y", static_cast<std::int64_t>(arena_.used() + 3 * words),
                 static_cast<std::int64_t>(arena_.capacity()));
      SPLAT();
    }
    distance_ = arena_.take(words);
    unit_ = arena_.take(words);
    half_inverse_ = arena_.take(words);
    all_rows_.resize(static_cast<std::size_t>(out_.rows));
  }

  // Rows in ascending order of the nearest far distance (kcl > 0), and the split of every group.
  void order_rows() {
    const int n = static_cast<int>(in_.entries.size());
    out_.entry_of_row.resize(static_cast<std::size_t>(n));
    std::iota(out_.entry_of_row.begin(), out_.entry_of_row.end(), 0);
    // The sort is stable, so entries at equal distance stay in cell order. Without far products,
    // rows and entries coincide.
    if (in_.far > 0)
      std::ranges::stable_sort(out_.entry_of_row, {},
                               [&](int e) { return in_.entries[static_cast<std::size_t>(e)].nearest_far; });
    out_.row_of_entry.resize(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
      out_.row_of_entry[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])] = r;
    if (in_.far == 0) return;
    // Starting at n covers the items whose radius no row exceeds, and the extra last element stays
    // n as the closing bound. With distances 1, 2, 3, 4, 5 and radii 2.5 and 4.5, the counts are
    // 2, 4, 5: rows 0 and 1 lie within both radii, rows 2 and 3 form step 1 and row 4 forms step
    // 2.
    for (const SigmaGroups::Group& g : in_.groups.groups) out_.split.emplace_back(g.sigma.size() + 1, n);
    // Walk the radii upwards with the rows: an item's count is the number of rows whose distance
    // does not exceed its radius.
    std::size_t z = 0;
    const auto& thresholds = in_.groups.thresholds;
    for (int r = 0; r < n && z < thresholds.size(); ++r) {
      const double d =
          in_.entries[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])].nearest_far;
      // The comparison is strict, so a row lying exactly on a radius counts as inside it. One row
      // can pass several radii of a group; they get the same count, and the steps between them are
      // empty.
      while (z < thresholds.size() && thresholds[z].radius < d) {
        out_.split[static_cast<std::size_t>(thresholds[z].group)]
                  [static_cast<std::size_t>(thresholds[z].item)] = r;
        ++z;
      }
    }
    // Going down from the last element makes the counts of a group non-decreasing, so no run T[s -
    // 1] .. T[s] has a negative length.
    for (std::vector<int>& T : out_.split)
      for (std::size_t s = T.size() - 1; s >= 1; --s) T[s - 1] = std::min(T[s - 1], T[s]);
  }

  // The exact branch's rows, in cell order, each slot its own primitive pair.
  void GENZDAT() { gather_rows(); }

  // The classical branch's rows, far slots first, and the classical values of the far slots.
  void GENZDATCL() {
    const auto far_words = static_cast<std::size_t>(out_.rows) * static_cast<std::size_t>(in_.far);
    if (far_words > 21632) fatal("gencldat: Ugh.  kcl*nb > nbcfmxx*npcn. Bad.");
    gather_rows();
    out_.classical.assign(far_words * static_cast<std::size_t>(in_.lmax + 1), 0.0);
    // With the far slots first and the row fastest, the far distances are the leading rows x kcl
    // words of distance_. gather_rows must have filled them, and the unit weights, before this
    // call.
    CLC0MCL3(unit_.first(far_words), distance_.first(far_words),
             MatrixView(out_.classical.data(), far_words, static_cast<std::size_t>(in_.lmax + 1)), in_.lmax);
  }

  void gather_rows() {
    const int n = out_.rows, ndeg = out_.degree;
    const std::size_t words = static_cast<std::size_t>(n) * static_cast<std::size_t>(ndeg);
    out_.pair_of_slot.assign(words, 0);
    std::ranges::fill(unit_, 1.0);
    for (int r = 0; r < n; ++r) {
      const CellEntry& e =
          in_.entries[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])];
      const std::array<double, 3>& A = in_.coordinates[static_cast<std::size_t>(e.atom)];
      int far = 0, near = 0;
      for (int k = 0; k < ndeg; ++k) {
        const bool is_far = in_.far > 0 && in_.pairs.is_far(e.batch_position, k, A);
        // Far and near products each keep ascending k within their own part of the row. With kcl =
        // 2 and products near, far, near, far, the slots are 2, 0, 3, 1, so pair_of_slot reads 1,
        // 3, 0, 2 along the row.
        const int slot = is_far ? far++ : in_.far + near++;
        // Reached only when a row has fewer far products than kcl, so that the near ones overrun
        // their part. Leaving here prevents a write past the last slot, and the count check after
        // the loop then stops the run.
        if (slot >= ndeg) break;
        const std::size_t at =
            static_cast<std::size_t>(r) + static_cast<std::size_t>(n) * static_cast<std::size_t>(slot);
        out_.pair_of_slot[at] = k;
        distance_[at] = in_.pairs.distance_squared(e.batch_position, k, A);
        half_inverse_[at] = in_.pairs.half_inverse[BcPrimitivePairs::at(e.batch_position, k)];
      }
      if (in_.far > 0 && far != in_.far)
        fatal(" BUG! Scuse me but ikcl should always be  kcl here: ", far, " ", in_.far);
    }
  }

  // The group blocks of "zero mat1" and, in the classical branch, the steps' spans, widths and
  // the offsets of the two reserved "zero mat2" arrays.
  void lay_out_groups() {
    const auto n = static_cast<std::size_t>(out_.rows), ndeg = static_cast<std::size_t>(out_.degree),
               kcl = static_cast<std::size_t>(in_.far);
    std::size_t total = 0, far_total = 0, exact_total = 0;
    for (int g = 0; g < static_cast<int>(in_.groups.groups.size()); ++g) {
      const SigmaGroups::Group& group = in_.groups.groups[static_cast<std::size_t>(g)];
      // The orders needed are 0..Lm, the L of both sides together and one more for derivatives. A
      // bc_L of 2 and a group L of 1 with derivatives give Lm = 4 and M = 5.
      const int Lm = in_.bc_L + group.L + (in_.derivative ? 1 : 0);
      const std::size_t cnt = group.sigma.size(), M = static_cast<std::size_t>(Lm) + 1;
      out_.group_orders.push_back(Lm);
      out_.group_offset.push_back(total);
      out_.group_items.push_back(cnt);
      total += n * ndeg * cnt * M;
      if (in_.far == 0) continue;
      const std::vector<int>& T = out_.split[static_cast<std::size_t>(g)];
      int span = 0, width = 0;
      std::vector<int>& steps = out_.step_of_row.emplace_back(n, 0);
      // Step s holds the rows for which the first s items are classical, which leaves cnt - s
      // exact items in their far slots; span is the largest such remainder over the non-empty
      // steps. With T = 2, 4, 5 the span is 1, the rows' steps are 0, 0, 1, 1, 2 and the widest
      // step has 2 rows.
      for (std::size_t s = 1; s <= cnt; ++s)
        if (const int t = T[s] - T[s - 1]; t != 0) {
          span = std::max(span, static_cast<int>(cnt - s));
          width = std::max(width, t);
          std::fill(steps.begin() + T[s - 1], steps.begin() + T[s], static_cast<int>(s));
        }
      // The T[0] rows inside every radius are computed as one run as well, so they count towards
      // the width that check_classical_group uses.
      width_.push_back(std::max(width, T[0]));
      out_.far_item_span.push_back(span);
      out_.far_block_offset.push_back(far_total);
      out_.exact_block_offset.push_back(exact_total);
      far_total += static_cast<std::size_t>(span) * kcl * n * M;
      exact_total += M * ndeg * static_cast<std::size_t>(T[0]) * cnt;
    }
    // Values taken classically are never written: NaN shows any reader that takes one. Like the
    // reserved arrays, the block takes one word when it is empty.
    out_.values.assign(std::max<std::size_t>(total, 1), std::numeric_limits<double>::quiet_NaN());
    out_.far_reserve.assign(std::max<std::size_t>(far_total, 1), 0.0);
    out_.exact_reserve.assign(std::max<std::size_t>(exact_total, 1), 0.0);
  }

  // Exact branch: every row, slot and item of group g, straight into its block.
  void DOZEROMC(int g) {
    // The run covers all rows, slots and items in block order, so one column of Z is exactly the S
    // words of one order in the block, and no copy through place_run is needed. Only W, T and x
    // come from the trunk, hence 3 S.
    const std::size_t S =
        static_cast<std::size_t>(out_.rows) * static_cast<std::size_t>(out_.degree) * group_items(g);
    if (3 * S > arena_.available()) {
      out().list(" nlst2 too large > ntrunk", static_cast<std::int64_t>(arena_.used() + 3 * S),
                 static_cast<std::int64_t>(arena_.capacity()));
      SPLAT();
    }
    const ZeroBlock block = group_block(out_, g);
    exact_values(g, {all_rows_, 0, out_.degree, 0, static_cast<int>(group_items(g))},
                 MatrixView(block.data, S,
                            static_cast<std::size_t>(out_.group_orders[static_cast<std::size_t>(g)]) + 1));
  }

  // Classical branch, one group: the rows of each step (near slots with every item, far slots with
  // the items past the step), then the rows within every radius with everything. The far slots of
  // a step's own items stay unwritten: their values are the classical ones.
  void ZEROMPRCL(int g) {
    const int cnt = static_cast<int>(group_items(g));
    check_classical_group(g);
    const std::vector<int>& T = out_.split[static_cast<std::size_t>(g)];
    const std::span<const int> rows(all_rows_);
    const int kcl = in_.far, nn = out_.degree - kcl;
    // With cnt = 3 and s = 1, the near slots get items 0 to 2 and the far slots items 1 and 2. At
    // s = cnt every item is classical for the far slots, so only the near run remains.
    for (int s = 1; s <= cnt; ++s) {
      const int first = T[static_cast<std::size_t>(s) - 1], count = T[static_cast<std::size_t>(s)] - first;
      if (count <= 0) continue;
      const std::span<const int> run =
          rows.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
      DOZEROMA(g, {run, kcl, nn, 0, cnt});
      if (cnt > s) DOZEROMB(g, {run, 0, kcl, s, cnt - s});
    }
    // No item is classical for these rows, so one call fills far and near slots together.
    if (T[0] > 0) DOZEROMA(g, {rows.first(static_cast<std::size_t>(T[0])), 0, out_.degree, 0, cnt});
  }

  void check_classical_group(int g) {
    // Prices the group by its widest run with every slot and item, though far runs take fewer:
    // three scratch arrays of S words and lmax + 1 columns of values. Degree 6, 10 rows and 4
    // items give S = 240, and lmax = 3 then asks for 7 x 240 = 1680 words.
    const std::size_t S = static_cast<std::size_t>(out_.degree) *
                          static_cast<std::size_t>(width_[static_cast<std::size_t>(g)]) * group_items(g);
    const std::size_t words = 3 * S + static_cast<std::size_t>(in_.lmax + 1) * S;
    if (words <= arena_.available()) return;
    std::size_t item_limit = 0;
    for (const SigmaGroups::Group& group : in_.groups.groups)
      item_limit = std::max(item_limit, group.sigma.size());
    out().list(" nlst1 too large > ntrunk", static_cast<std::int64_t>(arena_.used() + words),
               static_cast<std::int64_t>(arena_.capacity()));
    out().list(" ntrnk on entry", static_cast<std::int64_t>(arena_.used()));
    out().list(" nbmx npraax kket kcl", width_[static_cast<std::size_t>(g)],
               static_cast<std::int64_t>(item_limit), out_.degree, in_.far);
    out().list(" lmax", in_.lmax);
    out().list(" nprr", static_cast<std::int64_t>(group_items(g)));
    out().list(" iat", in_.kind + 1);
    SPLAT();
  }

  // A run of rows, slots and items of group g, computed into the trunk and placed into its block.
  void DOZEROMA(int g, const ExactRun& run) {
    // The near run has no slots when every product of the bc pairs is far, that is when kcl equals
    // the degree.
    if (run.rows.empty() || run.slots <= 0) return;
    // The values belong to this scope, so they have to be placed in the group's block before it
    // closes.
    const TrunkArena::Scope scope(arena_);
    const MatrixView values = run_values(g, run);
    ZDUMP(run, values, group_block(out_, g), out_.group_orders[static_cast<std::size_t>(g)]);
  }
  void DOZEROMB(int g, const ExactRun& run) {
    if (run.rows.empty() || run.slots <= 0 || run.items <= 0) return;
    const TrunkArena::Scope scope(arena_);
    const MatrixView values = run_values(g, run);
    ZDUMP2(run, values, group_block(out_, g), out_.group_orders[static_cast<std::size_t>(g)]);
  }
  MatrixView run_values(int g, const ExactRun& run) {
    const std::size_t size =
        run.rows.size() * static_cast<std::size_t>(run.slots) * static_cast<std::size_t>(run.items);
    // Z is taken before exact_values opens its own scope, so the scratch arrays go back to the
    // trunk while Z stays for the caller.
    const MatrixView Z = arena_.take_matrix(
        size, static_cast<std::size_t>(out_.group_orders[static_cast<std::size_t>(g)]) + 1);
    exact_values(g, run, Z);
    return Z;
  }

  // The one family: W = 1/(sigma + 1/(2p)), T = W |P - A|^2 / 2 over (row, slot, item) of the run,
  // row fastest, and CALC0MB into Z (run size, 0:Lm).
  void exact_values(int g, const ExactRun& run, MatrixView Z) {
    const TrunkArena::Scope scope(arena_);
    const SigmaGroups::Group& group = in_.groups.groups[static_cast<std::size_t>(g)];
    const std::size_t c = run.rows.size(), K = static_cast<std::size_t>(run.slots),
                      S = static_cast<std::size_t>(run.items);
    const std::size_t size = c * K * S;
    const std::span<double> W = arena_.take(size), T = arena_.take(size), x = arena_.take(size);
    const auto n = static_cast<std::size_t>(out_.rows);
    for (std::size_t s = 0; s < S; ++s)
      for (std::size_t k = 0; k < K; ++k)
        for (std::size_t j = 0; j < c; ++j) {
          // The gathered distances cover all rows and slots, so they are looked up by block
          // position, while W and T are packed to the run alone.
          const std::size_t from =
              static_cast<std::size_t>(run.rows[j]) + n * (static_cast<std::size_t>(run.first_slot) + k);
          const std::size_t at = j + c * (k + K * s);
          // With sigma = 0.5, 1/(2p) = 0.5 and |P - A|^2 = 4, W is 1 and T is 2.
          W[at] = 1.0 / (group.sigma[static_cast<std::size_t>(run.first_item) + s] + half_inverse_[from]);
          T[at] = W[at] * distance_[from] * 0.5;
        }
    CALC0MB(T, x, W, in_.boys, Z);
  }

  const ZeroOrderInput& in_;
  TrunkArena& arena_;
  ZeroOrderData out_;
  std::span<double> distance_, unit_, half_inverse_;
  std::vector<int> all_rows_;
  std::vector<int> width_;  // per group (classical branch): the most rows of a run
};

// The row list applies to the source only, so scattered rows become contiguous in the target. With
// row_list 4, 7, 9, offset 1 and count 2, target rows 0 and 1 take source rows 7 and 9. The list
// must hold at least offset + count entries.
void copy_zero(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target, int source_slot,
               int target_slot) {
  for (int m = 0; m <= c.orders; ++m)
    for (int k = 0; k < c.slots; ++k)
      for (int j = 0; j < c.count; ++j)
        target.at(static_cast<std::size_t>(j), static_cast<std::size_t>(target_slot + k),
                  static_cast<std::size_t>(c.target_item), static_cast<std::size_t>(m)) =
            source.at(static_cast<std::size_t>(c.row_list[static_cast<std::size_t>(c.offset + j)]),
                      static_cast<std::size_t>(source_slot + k), static_cast<std::size_t>(c.source_item),
                      static_cast<std::size_t>(m));
}

}  // namespace

// The result is a view into zero.values and must not outlive it. The const_cast lets the builder
// write through the same view that the gather routines only read.
ZeroBlock group_block(const ZeroOrderData& zero, int group) {
  const auto g = static_cast<std::size_t>(group);
  return {const_cast<double*>(zero.values.data()) + zero.group_offset[g], static_cast<std::size_t>(zero.rows),
          static_cast<std::size_t>(zero.degree), zero.group_items[g]};
}

// Source slot first_slot lands in target slot 0, so the target needs room for the copied slots
// only.
void GETZONE(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target) {
  copy_zero(c, source, target, c.first_slot, 0);
}
// Slots keep their numbers, so the near ones can share a target with the far ones.
void GETZONEB(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target) {
  copy_zero(c, source, target, c.first_slot, c.first_slot);
}
// Ignores first_slot and copies the leading slots, which are the far ones in the classical branch.
void GETZTWO(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target) {
  copy_zero(c, source, target, 0, 0);
}
void GETZTWOB(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target) {
  copy_zero(c, source, target, 0, 0);
}
// Reads the row list from its start, whatever offset the caller set.
void GETZTHREE(const ZeroCopy& c, const ZeroBlock& source, const ZeroBlock& target) {
  ZeroCopy from_start = c;
  from_start.offset = 0;
  copy_zero(from_start, source, target, 0, 0);
}

namespace {
std::span<const std::array<int, 2>> products_of(const ZeroGather& gather) {
  return gather.groups.product_item[static_cast<std::size_t>(gather.pair)];
}
// source_item is an item number within the group, while target_item is the caller's own numbering
// in the target block.
ZeroCopy copy_of(const ZeroGather& gather, int offset, int source_item, int target_item, int first_slot,
                 int slots) {
  return {gather.row_list, offset, gather.count, source_item, target_item, first_slot, slots, gather.orders};
}
}  // namespace

// step is the number of leading products of the pair that are taken classically for the listed
// rows. Near slots are copied for all np products, far slots only from product step on, renumbered
// from 0: with np = 3 and step = 1, far items 0 and 1 hold products 1 and 2. A step of np leaves
// far untouched.
void ZEROMDUMP(const ZeroGather& gather, int step, const ZeroBlock& near, const ZeroBlock& far) {
  const std::span<const std::array<int, 2>> products = products_of(gather);
  const int kcl = gather.zero.far, nn = gather.zero.degree - kcl, np = static_cast<int>(products.size());
  for (int x = 0; x < np; ++x) {
    const auto [g, s] = products[static_cast<std::size_t>(x)];
    GETZONE(copy_of(gather, gather.offset, s, x, kcl, nn), group_block(gather.zero, g), near);
  }
  for (int t = 0; step + t < np; ++t) {
    const auto [g, s] = products[static_cast<std::size_t>(step + t)];
    GETZTWO(copy_of(gather, gather.offset, s, t, 0, kcl), group_block(gather.zero, g), far);
  }
}

// Takes rows from the start of the list, ignoring gather.offset, with every slot and product. In
// the classical branch these rows must lie within the radius of each product, or the far slots
// carry NaN into the target.
void ZEROMDUMPB(const ZeroGather& gather, const ZeroBlock& exact) {
  const std::span<const std::array<int, 2>> products = products_of(gather);
  for (int x = 0; x < static_cast<int>(products.size()); ++x) {
    const auto [g, s] = products[static_cast<std::size_t>(x)];
    GETZONE(copy_of(gather, 0, s, x, 0, gather.zero.degree), group_block(gather.zero, g), exact);
  }
}

// Fills a full-width block as ZEROMDUMPB does, but starts at gather.offset and copies in two
// parts, near slots and then far slots, each at its own slot numbers. The far part takes every
// product, so the same condition on the radii holds for its rows.
void ZEROMDUMPC(const ZeroGather& gather, const ZeroBlock& exact) {
  const std::span<const std::array<int, 2>> products = products_of(gather);
  const int kcl = gather.zero.far, nn = gather.zero.degree - kcl, np = static_cast<int>(products.size());
  for (int x = 0; x < np; ++x) {
    const auto [g, s] = products[static_cast<std::size_t>(x)];
    GETZONEB(copy_of(gather, gather.offset, s, x, kcl, nn), group_block(gather.zero, g), exact);
  }
  for (int x = 0; x < np; ++x) {
    const auto [g, s] = products[static_cast<std::size_t>(x)];
    GETZTWOB(copy_of(gather, gather.offset, s, x, 0, kcl), group_block(gather.zero, g), exact);
  }
}

// The scope returns the row scratch once the builder is done. The result keeps its values in
// arrays of its own, so it stays valid afterwards.
ZeroOrderData ZEROMDRIV(const ZeroOrderInput& input, TrunkArena& arena) {
  const TrunkArena::Scope scope(arena);
  return ZeroOrderBuilder(input, arena).build();
}

}  // namespace torvex
