#include "two_electron/new_aabc/zero_order.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "runtime/fatal.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/classical_values.hpp"

namespace torvex {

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
  std::ranges::stable_sort(out.thresholds, {}, &SigmaGroups::Threshold::radius);
  return out;
}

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

double ZeroOrderData::value(int group, int row, int slot, int item, int m) const {
  const auto n = static_cast<std::size_t>(rows), d = static_cast<std::size_t>(degree);
  const auto g = static_cast<std::size_t>(group);
  return values[group_offset[g] + static_cast<std::size_t>(row) +
                n * (static_cast<std::size_t>(slot) +
                     d * (static_cast<std::size_t>(item) + group_items[g] * static_cast<std::size_t>(m)))];
}

double ZeroOrderData::classical_value(int row, int far_slot, int m) const {
  const auto n = static_cast<std::size_t>(rows), f = static_cast<std::size_t>(far);
  return classical[static_cast<std::size_t>(row) +
                   n * (static_cast<std::size_t>(far_slot) + f * static_cast<std::size_t>(m))];
}

namespace {

/// Exact values of one group for a set of rows, a run of slots and a run of items, written into
/// the group's block.
struct ExactRun {
  std::span<const int> rows;  // rows of the block
  int first_slot = 0, slots = 0;
  int first_item = 0, items = 0;
};

class ZeroOrderBuilder {
 public:
  ZeroOrderBuilder(const ZeroOrderInput& in, TrunkArena& arena) : in_(in), arena_(arena) {}

  ZeroOrderData build() {
    const int n = static_cast<int>(in_.entries.size());
    const int ndeg = in_.pairs.degree;
    out_.rows = n, out_.degree = ndeg, out_.far = in_.far, out_.lmax = in_.lmax;
    order_rows();
    gather_rows();
    // The blocks of the groups.
    std::size_t total = 0;
    for (const SigmaGroups::Group& g : in_.groups.groups) {
      const int Lm = in_.bc_L + g.L + (in_.derivative ? 1 : 0);
      out_.group_orders.push_back(Lm);
      out_.group_offset.push_back(total);
      out_.group_items.push_back(g.sigma.size());
      total += static_cast<std::size_t>(n) * static_cast<std::size_t>(ndeg) * g.sigma.size() *
               static_cast<std::size_t>(Lm + 1);
    }
    // Values taken classically are never written: NaN shows any reader that takes one.
    out_.values.assign(total, std::numeric_limits<double>::quiet_NaN());
    std::vector<int> all_rows(static_cast<std::size_t>(n));
    std::iota(all_rows.begin(), all_rows.end(), 0);
    for (int g = 0; g < static_cast<int>(in_.groups.groups.size()); ++g) {
      const int cnt = static_cast<int>(in_.groups.groups[static_cast<std::size_t>(g)].sigma.size());
      if (in_.far == 0) {
        exact(g, {all_rows, 0, ndeg, 0, cnt});
        continue;
      }
      const std::vector<int>& T = out_.split[static_cast<std::size_t>(g)];
      const std::span<const int> rows(all_rows);
      // Rows within every radius: all slots, all items.
      if (T[0] > 0) exact(g, {rows.first(static_cast<std::size_t>(T[0])), 0, ndeg, 0, cnt});
      for (int s = 1; s <= cnt; ++s) {
        const int first = T[static_cast<std::size_t>(s) - 1], count = T[static_cast<std::size_t>(s)] - first;
        if (count <= 0) continue;
        const std::span<const int> run =
            rows.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
        exact(g, {run, in_.far, ndeg - in_.far, 0, cnt});
        if (cnt > s) exact(g, {run, 0, in_.far, s, cnt - s});
      }
    }
    return std::move(out_);
  }

 private:
  // Rows in ascending order of the nearest far distance (kcl > 0), and the split of every group.
  void order_rows() {
    const int n = static_cast<int>(in_.entries.size());
    out_.entry_of_row.resize(static_cast<std::size_t>(n));
    std::iota(out_.entry_of_row.begin(), out_.entry_of_row.end(), 0);
    if (in_.far > 0)
      std::ranges::stable_sort(out_.entry_of_row, {},
                               [&](int e) { return in_.entries[static_cast<std::size_t>(e)].nearest_far; });
    out_.row_of_entry.resize(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
      out_.row_of_entry[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])] = r;
    if (in_.far == 0) return;
    for (const SigmaGroups::Group& g : in_.groups.groups) out_.split.emplace_back(g.sigma.size() + 1, n);
    // Walk the radii upwards with the rows: an item's count is the number of rows whose distance
    // does not exceed its radius.
    std::size_t z = 0;
    const auto& thresholds = in_.groups.thresholds;
    for (int r = 0; r < n && z < thresholds.size(); ++r) {
      const double d =
          in_.entries[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])].nearest_far;
      while (z < thresholds.size() && thresholds[z].radius < d) {
        out_.split[static_cast<std::size_t>(thresholds[z].group)]
                  [static_cast<std::size_t>(thresholds[z].item)] = r;
        ++z;
      }
    }
    for (std::vector<int>& T : out_.split)
      for (std::size_t s = T.size() - 1; s >= 1; --s) T[s - 1] = std::min(T[s - 1], T[s]);
  }

  // Per row and slot: |P - A|^2 and 1/(2p), far slots first; the classical values of the far slots.
  void gather_rows() {
    const int n = static_cast<int>(in_.entries.size());
    const int ndeg = in_.pairs.degree;
    const std::size_t words = static_cast<std::size_t>(n) * static_cast<std::size_t>(ndeg);
    distance_ = arena_.take(words);
    half_inverse_ = arena_.take(words);
    out_.pair_of_slot.assign(words, 0);
    for (int r = 0; r < n; ++r) {
      const CellEntry& e =
          in_.entries[static_cast<std::size_t>(out_.entry_of_row[static_cast<std::size_t>(r)])];
      const std::array<double, 3>& A = in_.coordinates[static_cast<std::size_t>(e.atom)];
      int far = 0, near = 0;
      for (int k = 0; k < ndeg; ++k) {
        const bool is_far = in_.far > 0 && in_.pairs.is_far(e.batch_position, k, A);
        const int slot = is_far ? far++ : in_.far + near++;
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
    if (in_.far == 0) return;
    const std::size_t far_words = static_cast<std::size_t>(n) * static_cast<std::size_t>(in_.far);
    out_.classical.assign(far_words * static_cast<std::size_t>(in_.lmax + 1), 0.0);
    const std::vector<double> unit(far_words, 1.0);
    CLC0MCL3(unit, distance_.first(far_words),
             MatrixView(out_.classical.data(), far_words, static_cast<std::size_t>(in_.lmax + 1)), in_.lmax);
  }

  void exact(int g, const ExactRun& run) {
    if (run.rows.empty() || run.slots <= 0 || run.items <= 0) return;
    const TrunkArena::Scope scope(arena_);
    const SigmaGroups::Group& group = in_.groups.groups[static_cast<std::size_t>(g)];
    const int Lm = out_.group_orders[static_cast<std::size_t>(g)];
    const std::size_t c = run.rows.size(), K = static_cast<std::size_t>(run.slots),
                      S = static_cast<std::size_t>(run.items);
    const std::size_t size = c * K * S;
    const std::span<double> W = arena_.take(size), T = arena_.take(size), x = arena_.take(size);
    const MatrixView Z = arena_.take_matrix(size, static_cast<std::size_t>(Lm) + 1);
    const auto n = static_cast<std::size_t>(out_.rows);
    for (std::size_t s = 0; s < S; ++s)
      for (std::size_t k = 0; k < K; ++k)
        for (std::size_t j = 0; j < c; ++j) {
          const std::size_t from =
              static_cast<std::size_t>(run.rows[j]) + n * (static_cast<std::size_t>(run.first_slot) + k);
          const std::size_t at = j + c * (k + K * s);
          W[at] = 1.0 / (group.sigma[static_cast<std::size_t>(run.first_item) + s] + half_inverse_[from]);
          T[at] = W[at] * distance_[from] * 0.5;
        }
    CALC0MB(T, x, W, in_.boys, Z);
    const std::size_t ndeg = static_cast<std::size_t>(out_.degree), cnt = group.sigma.size();
    double* block = out_.values.data() + out_.group_offset[static_cast<std::size_t>(g)];
    for (int m = 0; m <= Lm; ++m)
      for (std::size_t s = 0; s < S; ++s)
        for (std::size_t k = 0; k < K; ++k)
          for (std::size_t j = 0; j < c; ++j)
            block[static_cast<std::size_t>(run.rows[j]) +
                  n * (static_cast<std::size_t>(run.first_slot) + k +
                       ndeg * (static_cast<std::size_t>(run.first_item) + s +
                               cnt * static_cast<std::size_t>(m)))] =
                Z(j + c * (k + K * s), static_cast<std::size_t>(m));
  }

  const ZeroOrderInput& in_;
  TrunkArena& arena_;
  ZeroOrderData out_;
  std::span<double> distance_, half_inverse_;
};

}  // namespace

ZeroOrderData ZEROMDRIV(const ZeroOrderInput& input, TrunkArena& arena) {
  const TrunkArena::Scope scope(arena);
  return ZeroOrderBuilder(input, arena).build();
}

}  // namespace torvex
