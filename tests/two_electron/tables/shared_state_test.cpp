/*
 * Exercises three pieces of shared bookkeeping on their own: a request list that refuses entries
 * once full, gradient matrices whose class parts clear apart from the grid parts, and square sums
 * kept per integral class with a running total.
 */
#include <gtest/gtest.h>

#include "two_electron/tables/driver_state.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {
namespace {

TEST(JkRequestList, HoldsAtMostThreeHundredRequests) {
  JkRequestList list;
  for (int r = 1; r <= 300; ++r)
    EXPECT_TRUE(list.add({jkty_orbital_range, JkKind::exchange, 1000 + r, r, r}));
  // The 301st request is turned away through the return value alone, and the entry last accepted
  // keeps its label, 1300.
  EXPECT_FALSE(list.add({}));
  ASSERT_EQ(list.requests().size(), 300U);
  EXPECT_EQ(list.requests().back().strip_label, 1300);
  list.clear();
  EXPECT_TRUE(list.requests().empty());
}

TEST(GradientParts, ClassPartsPrecedeTheGridParts) {
  EXPECT_EQ(GradientParts::class_part(0, false), GradientPart::aabb_coulomb);
  EXPECT_EQ(GradientParts::class_part(1, true), GradientPart::aabc_exchange);
  EXPECT_EQ(GradientParts::class_part(2, true), GradientPart::abab_exchange);
  GradientParts g;
  g[GradientPart::abab_exchange](0, 0) = 1;
  g[GradientPart::grid_coulomb](0, 0) = 2;
  g.clear_classes();
  EXPECT_EQ(g[GradientPart::abab_exchange](0, 0), 0);
  EXPECT_EQ(g[GradientPart::grid_coulomb](0, 0), 2);
}

TEST(ClassSquareSums, AddToTheClassAndItsTotal) {
  ClassSquareSums s;
  s.add(IntegralClass::abab, 14, 3, 0.5);
  s.add(IntegralClass::abab, 0, 0, 0.25);
  EXPECT_EQ(s.sums[5][14][3], 0.5);
  // 0.5 + 0.25: the total spans both index pairs.
  EXPECT_EQ(s.totals[5], 0.75);
}

}  // namespace
}  // namespace torvex
