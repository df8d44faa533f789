#include "two_electron/new_aabc/zero_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/new_aabc/new_aabc_fixture.hpp"
#include "two_electron/new_aabc/per_atom_step.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

// Items of a group ascend in sigma, and every aa product has its item.
TEST(ZeroOrder, SigmaGroupsOfAKind) {
  const testing::NewAabcMolecule m;
  const KindPairs& kind = m.lists.kinds[0];
  const SigmaGroups groups = sigma_groups(kind);
  for (const SigmaGroups::Group& g : groups.groups)
    EXPECT_TRUE(std::ranges::is_sorted(g.sigma)) << "group of L " << g.L;
  for (std::size_t y = 0; y < kind.pairs.size(); ++y)
    for (std::size_t x = 0; x < static_cast<std::size_t>(kind.pairs[y].degree); ++x) {
      const auto [g, item] = groups.product_item[y][x];
      EXPECT_EQ(groups.groups[static_cast<std::size_t>(g)].L,
                pair_angular[static_cast<std::size_t>(kind.pairs[y].type)].L());
      EXPECT_EQ(groups.groups[static_cast<std::size_t>(g)].sigma[static_cast<std::size_t>(item)],
                kind.half_inverses(kind.pairs[y])[x]);
    }
  EXPECT_TRUE(std::ranges::is_sorted(groups.thresholds, {}, &SigmaGroups::Threshold::radius));
}

// A far cell: rows by distance, far slots first; exact values by their definition wherever a row
// lies within the item's radius or the slot is near, NaN (never made) where both are classical;
// the classical values (2m - 1)!! / X^(m + 1/2).
TEST(ZeroOrder, ExactAndClassicalValuesOfAFarCell) {
  const testing::NewAabcMolecule m(7.0);
  const BcPairSource source = m.source();
  const std::vector<KetPair> batch{{1, 2, 2, 1, 2}, {2, 1, 2, 1, 2}};
  const int lmax = 7;
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, 4, lmax);
  const SigmaGroups groups = sigma_groups(m.lists.kinds[0]);
  // Entries with atom a = 0 or 1 and their far counts; keep those of one kcl.
  std::vector<CellEntry> entries;
  int kcl = -1;
  for (int a : {0, 1})
    for (int i = 0; i < 2; ++i) {
      int far = 0;
      double nearest = no_far_distance;
      for (int k = 0; k < 4; ++k)
        if (pairs.is_far(i, k, m.molecule.centres[static_cast<std::size_t>(a)])) {
          ++far;
          nearest = std::min(nearest,
                             pairs.distance_squared(i, k, m.molecule.centres[static_cast<std::size_t>(a)]));
        }
      if (far == 0) continue;
      if (kcl < 0) kcl = far;
      if (far == kcl) entries.push_back({i, a, nearest});
    }
  ASSERT_GT(kcl, 0);
  std::vector<double> trunk(100000, testing::nan);
  TrunkArena arena(trunk);
  const ZeroOrderData zero =
      ZEROMDRIV({entries, pairs, m.molecule.centres, groups, kcl, 3, lmax, false, testing::boys()}, arena);
  const int n = static_cast<int>(entries.size());
  for (int r = 0; r + 1 < n; ++r)
    EXPECT_LE(
        entries[static_cast<std::size_t>(zero.entry_of_row[static_cast<std::size_t>(r)])].nearest_far,
        entries[static_cast<std::size_t>(zero.entry_of_row[static_cast<std::size_t>(r) + 1])].nearest_far);
  int classical_values = 0, far_exact_values = 0;
  for (int r = 0; r < n; ++r) {
    const CellEntry& e = entries[static_cast<std::size_t>(zero.entry_of_row[static_cast<std::size_t>(r)])];
    const auto& A = m.molecule.centres[static_cast<std::size_t>(e.atom)];
    for (int slot = 0; slot < 4; ++slot) {
      const int k = zero.pair_at(r, slot);
      EXPECT_EQ(pairs.is_far(e.batch_position, k, A), slot < kcl);
      const double d2 = pairs.distance_squared(e.batch_position, k, A);
      if (slot < kcl) {
        for (int mm = 0; mm <= lmax; ++mm) {
          const double want = static_cast<double>(odd_double_factorial(mm)) / std::pow(d2, mm + 0.5);
          EXPECT_NEAR(zero.classical_value(r, slot, mm), want, 1e-13 * want);
        }
      }
      for (std::size_t g = 0; g < groups.groups.size(); ++g) {
        const SigmaGroups::Group& group = groups.groups[g];
        for (std::size_t item = 0; item < group.sigma.size(); ++item) {
          const bool classical = slot < kcl && e.nearest_far > SigmaGroups::radius(group.sigma[item]);
          const double W =
              1 / (group.sigma[item] + pairs.half_inverse[BcPrimitivePairs::at(e.batch_position, k)]);
          const double T = W * d2 / 2;
          const int Lm = zero.group_orders[g];
          for (int mm = 0; mm <= Lm; ++mm) {
            const double value = zero.value(static_cast<int>(g), r, slot, static_cast<int>(item), mm);
            if (classical) {
              EXPECT_TRUE(std::isnan(value));
              ++classical_values;
              continue;
            }
            if (slot < kcl) ++far_exact_values;
            const double want =
                std::sqrt(2 / std::numbers::pi) * std::pow(W, mm + 0.5) * testing::boys()(mm, T);
            EXPECT_NEAR(value, want, 1e-13 * std::abs(want) + 1e-300);
          }
        }
      }
    }
  }
  EXPECT_GT(classical_values, 0);
  EXPECT_GT(far_exact_values, 0);
}

// The entries of one kcl of a batch with atoms 0 and 1 as atom a (the far cell of the tests).
struct FarCell {
  const testing::NewAabcMolecule m{7.0};
  const std::vector<KetPair> batch{{1, 2, 2, 1, 2}, {2, 1, 2, 1, 2}};
  const BcPrimitivePairs pairs;
  const SigmaGroups groups;
  std::vector<CellEntry> entries;
  int kcl = -1;
  static constexpr int lmax = 7;

  FarCell() : pairs(bc_primitive_pairs(m.source(), batch, 4, lmax)), groups(sigma_groups(m.lists.kinds[0])) {
    for (int a : {0, 1})
      for (int i = 0; i < 2; ++i) {
        int far = 0;
        double nearest = no_far_distance;
        const auto& A = m.molecule.centres[static_cast<std::size_t>(a)];
        for (int k = 0; k < 4; ++k)
          if (pairs.is_far(i, k, A)) ++far, nearest = std::min(nearest, pairs.distance_squared(i, k, A));
        if (far == 0) continue;
        if (kcl < 0) kcl = far;
        if (far == kcl) entries.push_back({i, a, nearest});
      }
  }
  ZeroOrderInput input(int far) const {
    return {entries, pairs, m.molecule.centres, groups, far, 3, lmax, false, testing::boys(), 1};
  }
};

// The gathers copy the cell's values of an aa pair's products: near slots of every product and far
// slots of the products past the step (ZEROMDUMP), every slot (ZEROMDUMPB, ZEROMDUMPC). The
// reserved arrays take their summed sizes, one word when that is 0.
TEST(ZeroOrder, GathersCopyTheCellValuesOfAPair) {
  const FarCell cell;
  ASSERT_GT(cell.kcl, 0);
  std::vector<double> trunk(100000);
  TrunkArena arena(trunk);
  const int n = static_cast<int>(cell.entries.size()), kcl = cell.kcl, nn = 4 - kcl;
  for (const int far : {0, kcl}) {
    const ZeroOrderData zero = ZEROMDRIV(cell.input(far), arena);
    std::size_t far_total = 0;
    for (std::size_t g = 0; g < zero.far_item_span.size(); ++g)
      far_total += static_cast<std::size_t>(zero.far_item_span[g]) * static_cast<std::size_t>(kcl * n) *
                   static_cast<std::size_t>(zero.group_orders[g] + 1);
    EXPECT_EQ(zero.far_reserve.size(), std::max<std::size_t>(far_total, 1)) << "kcl " << far;
    if (far == 0) {
      EXPECT_EQ(zero.exact_reserve.size(), 1U);
    }
    // Pair 1 (a p shell pair on atom 0) in reverse row order, offset 1.
    const int y = 1, Lz = 3;
    const auto& products = cell.groups.product_item[y];
    const int np = static_cast<int>(products.size());
    std::vector<int> row_list(static_cast<std::size_t>(n) + 1);
    for (int j = 0; j < n; ++j) row_list[static_cast<std::size_t>(j) + 1] = n - 1 - j;
    const auto c = static_cast<std::size_t>(n), P = static_cast<std::size_t>(np);
    const auto want = [&](int j, int slot, int x, int m) {
      const auto [g, s] = products[static_cast<std::size_t>(x)];
      return zero.value(g, n - 1 - j, slot, s, m);
    };
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    std::vector<double> block(c * 4 * P * (Lz + 1), testing::nan);
    const ZeroGather gather{zero, cell.groups, y, Lz, row_list, 1, n};
    if (far == 0) {
      ZEROMDUMPB({zero, cell.groups, y, Lz, std::span(row_list).subspan(1), 0, n}, {block.data(), c, 4, P});
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < 4; ++k)
          for (int x = 0; x < np; ++x)
            for (int m = 0; m <= Lz; ++m)
              EXPECT_EQ(ZeroBlock({block.data(), c, 4, P}).at(j, k, x, m), want(j, k, x, m));
      continue;
    }
    ZEROMDUMPC(gather, {block.data(), c, 4, P});
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 4; ++k)
        for (int x = 0; x < np; ++x)
          for (int m = 0; m <= Lz; ++m)
            EXPECT_TRUE(same(ZeroBlock({block.data(), c, 4, P}).at(j, k, x, m), want(j, k, x, m)));
    const int step = 1;
    std::vector<double> near(c * nn * P * (Lz + 1)), far_block(c * kcl * (P - step) * (Lz + 1) + 1);
    const ZeroBlock near_view{near.data(), c, static_cast<std::size_t>(nn), P},
        far_view{far_block.data(), c, static_cast<std::size_t>(kcl), P - step};
    ZEROMDUMP(gather, step, near_view, far_view);
    for (int j = 0; j < n; ++j)
      for (int m = 0; m <= Lz; ++m)
        for (int x = 0; x < np; ++x) {
          for (int k = 0; k < nn; ++k) EXPECT_TRUE(same(near_view.at(j, k, x, m), want(j, kcl + k, x, m)));
          if (x < step) continue;
          for (int k = 0; k < kcl; ++k) EXPECT_TRUE(same(far_view.at(j, k, x - step, m), want(j, k, x, m)));
        }
  }
}

// A trunk too small at entry, for an exact group or for a classical group stops the run with that
// stage's report; exactly enough passes.
using ZeroOrderTrunk = testing::OutputTest;
TEST_F(ZeroOrderTrunk, OverflowReportsOfEveryStage) {
  const FarCell cell;
  ASSERT_GT(cell.kcl, 0);
  const std::size_t n = cell.entries.size(), scratch = 3 * n * 4;
  std::size_t widest = 0;
  for (const SigmaGroups::Group& g : cell.groups.groups) widest = std::max(widest, g.sigma.size());
  struct Case {
    int far;
    std::size_t words;
    const char* report;
  };
  const std::vector<Case> cases{{0, scratch - 1, " Too much memory asked for in procabc"},
                                {0, scratch + 3 * n * 4 * widest - 1, " nlst2 too large > ntrunk"},
                                {cell.kcl, scratch + 1, " nlst1 too large > ntrunk"}};
  for (const Case& c : cases) {
    std::vector<double> trunk(c.words);
    TrunkArena arena(trunk);
    EXPECT_FATAL(ZEROMDRIV(cell.input(c.far), arena));
    const std::string text = printed();
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    EXPECT_EQ(text.find("trunk overflow"), std::string::npos) << text;
    if (c.far == 0) continue;
    for (const char* record : {" ntrnk on entry", " nbmx npraax kket kcl", " lmax", " nprr", " iat"})
      EXPECT_NE(text.find(record), std::string::npos) << record;
  }
  std::vector<double> trunk(scratch + 3 * n * 4 * widest);
  TrunkArena arena(trunk);
  const ZeroOrderData zero = ZEROMDRIV(cell.input(0), arena);
  EXPECT_FALSE(std::isnan(zero.value(0, 0, 0, 0, 0)));
}

// The Coulomb scatters: a ket batch into the strip of every J request, a bra batch into the atom
// blocks of its atom; nothing into K, nothing for an exchange-only part unless fully analytic; more
// than 128 rows refused.
TEST(CoulombScatter, BatchesGoIntoEveryJRequest) {
  // Two atoms of two functions each; one J and one K request; strips of 4 x 3 from column 1 on.
  const std::vector<JkRequest> requests{{.kind = JkKind::coulomb}, {.kind = JkKind::exchange}};
  const std::vector<std::int32_t> function_atom{1, 1, 2, 2}, offsets{0, 2};
  std::vector<double> strips(2 * 12, 0.0), blocks(2 * 8, 0.0);
  JkBuildContext context;
  context.requests = requests;
  context.layout.column_offset = 1;
  context.layout.function_atom = function_atom;
  context.layout.atom_function_offset = offsets;
  context.layout.atom_block_dimension = 2;
  context.strip_results = strips, context.strip_rows = 4, context.strip_columns = 3;
  context.atom_block_results = blocks;
  // An ss batch of two rows: functions (2, 3) on atom 2 and (0, 1) on atom 1.
  const std::vector<int> rows{2, 0}, columns{3, 1};
  const std::vector<double> values{0.5, 0.25};
  const CoulombBatch batch{2, 0, rows, columns, ConstMatrixView(values.data(), 2, 1)};
  struct Case {
    int part;
    bool fully_analytic;
    double added;
  };
  for (const Case& c : {Case{1, false, 0.0}, Case{2, false, 1.0}, Case{3, false, 1.0}, Case{1, true, 1.0}}) {
    std::ranges::fill(strips, 0.0), std::ranges::fill(blocks, 0.0);
    context.fully_analytic = c.fully_analytic;
    AABCFOKWB(context, batch, c.part);
    AABCFOKW(context, batch, c.part);
    // Strip element (2, 3 - 1) and (0, 1 - 1) of the J request; atom 2's block (0, 1), atom 1's (0, 1).
    EXPECT_EQ(strips[2 + 4 * 2], c.added * 0.5) << c.part;
    EXPECT_EQ(strips[0 + 4 * 0], c.added * 0.25) << c.part;
    EXPECT_EQ(blocks[4 + 0 + 2 * 1], c.added * 0.5) << c.part;
    EXPECT_EQ(blocks[0 + 2 * 1], c.added * 0.25) << c.part;
    EXPECT_EQ(std::accumulate(strips.begin() + 12, strips.end(), 0.0), 0.0) << "K request";
    EXPECT_EQ(std::accumulate(blocks.begin() + 8, blocks.end(), 0.0), 0.0) << "K request";
  }
  std::vector<int> firsts(129, 0);
  std::vector<double> many(129, 1.0);
  const CoulombBatch long_batch{129, 0, firsts, firsts, ConstMatrixView(many.data(), 129, 1)};
  EXPECT_FATAL(AABCFOKWB(context, long_batch, 2));
  EXPECT_FATAL(AABCFOKW(context, long_batch, 2));
}

}  // namespace
}  // namespace torvex
