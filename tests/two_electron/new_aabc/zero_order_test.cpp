#include "two_electron/new_aabc/zero_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/expect_fatal.hpp"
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

TEST(ZeroOrder, ScatterRefusesLongBatches) {
  std::vector<int> firsts(129, 0);
  std::vector<double> values(129, 1.0), J(4, 0.0);
  const CoulombBatch batch{129, 0, firsts, firsts, ConstMatrixView(values.data(), 129, 1)};
  EXPECT_FATAL(AABCFOKW2(batch, 2, false, MatrixView(J.data(), 2, 2), 0));
  // An exchange-only part adds nothing to J.
  const CoulombBatch one{1, 0, std::span(firsts).first(1), std::span(firsts).first(1),
                         ConstMatrixView(values.data(), 1, 1)};
  AABCFOKW2(one, 1, false, MatrixView(J.data(), 2, 2), 0);
  EXPECT_EQ(J[0], 0.0);
  AABCFOKW2(one, 3, false, MatrixView(J.data(), 2, 2), 0);
  EXPECT_EQ(J[0], 1.0);
}

}  // namespace
}  // namespace torvex
