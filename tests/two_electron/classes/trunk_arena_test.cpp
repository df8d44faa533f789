/*
 * Checks that a caller's buffer is handed out in stack order, that batch lengths fit it, and that
 * a quartet list signals when full.
 */
#include "two_electron/classes/trunk_arena.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

TEST(TrunkArena, ScopesGiveTheirWordsBackAndSuccessiveAreasAreDisjoint) {
  std::vector<double> words(100);
  TrunkArena arena(words);
  const auto first = arena.take(10);
  {
    TrunkArena::Scope scope(arena);
    const auto second = arena.take(30);
    EXPECT_EQ(second.data(), first.data() + 10);
    EXPECT_EQ(arena.used(), 40u);
  }
  EXPECT_EQ(arena.used(), 10u);
  EXPECT_EQ(arena.peak(), 40u);
  const MatrixView m = arena.take_matrix(3, 4);
  // The closed scope's words are reused, so the matrix starts where second did.
  EXPECT_EQ(m.data(), first.data() + 10);
  EXPECT_EQ(arena.available(), 78u);
  // 10 + 12 of the 100 words are taken; 79 is one more than remain.
  EXPECT_FATAL(arena.take(79));
}

TEST(TrunkArena, BatchLengthIsCappedAndStopsWhenNoQuartetFits) {
  BatchWords areas;
  areas.per_quartet(100).per_quartet(20).fixed(50);
  EXPECT_EQ(areas.words(3), 410u);
  EXPECT_EQ(plan_batch_length(areas, 3'000'000, "egads."), 128);
  // The 959 words left after the fixed 50 are one short of eight quartets at 120 each.
  EXPECT_EQ(plan_batch_length(areas, 50 + 120 * 7 + 119, "egads."), 7);
  EXPECT_FATAL(plan_batch_length(areas, 169, "egads."));
}

TEST(TrunkArena, QuartetListReportsTheFullBatch) {
  QuartetList<int> list(3);
  EXPECT_FALSE(list.push(4));
  EXPECT_FALSE(list.push(5));
  // The push that fills the last place returns true, not the one after it.
  EXPECT_TRUE(list.push(6));
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list[2], 6);
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace torvex
