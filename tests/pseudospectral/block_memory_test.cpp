#include "pseudospectral/block_memory.hpp"

#include <gtest/gtest.h>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class BlockMemoryTest : public testing::OutputTest {};

constexpr int r_kind = 1, temporary_kind = 15;

TEST_F(BlockMemoryTest, BlocksAreCutFromPagesAndFoundAgain) {
  BlockMemory memory(10, 3, 1);
  const MatrixView first = memory.NEWBLK(1, 1, r_kind, 6, 20, false);
  const MatrixView second = memory.NEWBLK(2, 3, r_kind, 4, 20, false);
  EXPECT_EQ(memory.pages(BlockPool::image), 1);
  EXPECT_EQ(second.data(), first.data() + 6 * block_rows);  // bumped within the page
  first(19, 5) = 2.5;
  EXPECT_EQ(memory.find(1, 1, r_kind, 6, 20)(19, 5), 2.5);
  EXPECT_FALSE(memory.has(1, 2, r_kind));
  EXPECT_EQ(memory.find(1, 2, r_kind, 6, 20).columns(), 0u);

  // A block that does not fit the rest of the page opens a new one; one wider than a page gets a
  // page of its own width.
  memory.NEWBLK(3, 1, r_kind, 3, 20, false);
  EXPECT_EQ(memory.pages(BlockPool::image), 2);
  const MatrixView wide = memory.NEWBLK(3, 2, r_kind, 15, 20, false);
  EXPECT_EQ(memory.pages(BlockPool::image), 3);
  wide(0, 14) = 1.0;  // the last column is inside its page
  EXPECT_EQ(memory.pages(BlockPool::temporary), 0);

  // A second block for the same key replaces the entry; new blocks are cleared unless kept.
  const MatrixView again = memory.NEWBLK(1, 1, r_kind, 6, 20, false);
  EXPECT_NE(again.data(), first.data());
  EXPECT_EQ(memory.find(1, 1, r_kind, 6, 20).data(), again.data());
  EXPECT_EQ(again(19, 5), 0.0);

  memory.KILLSV();
  EXPECT_EQ(memory.pages(BlockPool::image), 0);
  memory.IGENT0();
  EXPECT_FALSE(memory.has(1, 1, r_kind));
}

TEST_F(BlockMemoryTest, TheTemporaryPoolIsCutBackToItsMark) {
  BlockMemory memory(4, 2, 1);
  EXPECT_EQ(memory.pool_of(temporary_kind), BlockPool::temporary);
  EXPECT_EQ(memory.pool_of(41), BlockPool::image);
  memory.NEWBLK(1, 1, temporary_kind, 4, 8, false);
  memory.SVTMP(true);
  memory.NEWBLK(1, 2, temporary_kind, 4, 8, false);
  memory.NEWBLK(1, 3, temporary_kind, 4, 8, false);
  EXPECT_EQ(memory.pages(BlockPool::temporary), 3);
  memory.KILLTMP();
  EXPECT_EQ(memory.pages(BlockPool::temporary), 1);
  memory.SVTMP(false);
  memory.KILLTMP();
  EXPECT_EQ(memory.pages(BlockPool::temporary), 0);
}

TEST_F(BlockMemoryTest, OutOfRangeKeysAndTooManyPagesAreFatal) {
  BlockMemory memory(1, 2, 1);
  EXPECT_FATAL(memory.NEWBLK(351, 1, r_kind, 1, 1, false));
  EXPECT_FATAL(memory.NEWBLK(1, 37, r_kind, 1, 1, false));
  EXPECT_FATAL(memory.NEWBLK(1, 1, 81, 1, 1, false));
  for (int p = 0; p < pool_page_limit; ++p) memory.NEWBLK(1, 1, r_kind, 1, 1, true);
  EXPECT_EQ(memory.pages(BlockPool::image), pool_page_limit);
  const std::string text = fatal_output([&] { memory.NEWBLK(1, 1, r_kind, 1, 1, true); });
  EXPECT_NE(text.find("More than 1000 pages of memory in scf"), std::string::npos);
}

}  // namespace
}  // namespace torvex
