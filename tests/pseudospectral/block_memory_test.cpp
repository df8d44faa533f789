#include "pseudospectral/block_memory.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

TEST_F(BlockMemoryTest, OpenShellRowsClearTwiceTheAtomsPerImage) {
  // 2 atoms, 1 Hamiltonian: an image clears first indices 1 .. 2, or 1 .. 4 with open-shell rows.
  for (const bool open_shell : {false, true}) {
    BlockMemory memory(4, 2, 1);
    memory.set_open_shell_rows(open_shell);
    for (int i = 1; i <= 5; ++i) memory.NEWBLK(i, 1, r_kind, 1, 4, false);
    memory.IGENT0();
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(memory.has(i, 1, r_kind), i > (open_shell ? 4 : 2)) << i;
    // A second image: blocks of other kinds and blocks, one forgotten and set again; the rows
    // beyond still hold their blocks.
    memory.NEWBLK(2, 36, 80, 1, 4, false);
    memory.NEWBLK(1, 2, temporary_kind, 1, 4, false);
    memory.IGEN0TXX(temporary_kind, 1, 1, 2);
    memory.NEWBLK(1, 2, temporary_kind, 1, 4, false);
    memory.IGENT0();
    EXPECT_FALSE(memory.has(2, 36, 80));
    EXPECT_FALSE(memory.has(1, 2, temporary_kind));
    EXPECT_TRUE(memory.has(5, 1, r_kind));
  }
}

/// The records of the printed text that start with `heading`, each as its words after the
/// heading; a list-directed record continues on the lines that start with a number.
std::vector<std::vector<std::string>> lines_after(const std::string& text, const std::string& heading) {
  std::vector<std::string> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(' ');
    const bool continues = first != std::string::npos && !records.empty() && !std::isalpha(line[first]);
    if (continues)
      records.back() += " " + line;
    else
      records.push_back(line);
  }
  std::vector<std::vector<std::string>> found;
  for (const std::string& record : records) {
    const auto at = record.find(heading);
    if (at == std::string::npos || record.find_first_not_of(' ') < at) continue;
    std::istringstream words(record.substr(at + heading.size()));
    found.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return found;
}

TEST_F(BlockMemoryTest, ExchangeBlockSumsOfOneAtomByHamiltonian) {
  // Atom 2 has blocks of 1 and 3 functions; kind 10 holds (h, b) blocks for h = 1, 2.
  BlockMemory memory(8, 2, 2);
  const std::vector<int> sizes = {1, 3};
  const int npts = 3;
  memory.NEWBLK(1, 1, 10, 1, npts, false)(2, 0) = 2.0;  // 4
  const MatrixView p = memory.NEWBLK(2, 2, 10, 3, npts, false);
  p(0, 0) = 1.0;
  p(2, 2) = 3.0;  // 1 + 9
  const MatrixView beyond = memory.NEWBLK(2, 2, 11, 3, npts + 1, false);
  beyond(npts, 0) = 5.0;  // beyond npts: not summed
  memory.SUMGBYBL2(2, npts, sizes, 4);
  const std::string text = printed();
  const auto blocks = lines_after(text, " sum gbybl ");
  ASSERT_EQ(blocks.size(), 3u);  // (h 1, b 1) and (h 2, b 2) of kind 10, (h 2, b 2) of kind 11
  ASSERT_EQ(blocks[1].size(), 5u) << text;
  EXPECT_EQ(blocks[1][0], "10");
  EXPECT_EQ(blocks[1][2], "2");
  EXPECT_DOUBLE_EQ(std::stod(blocks[1][4]), 10.0);
  const auto hams = lines_after(text, " sum gbybl-ham ");
  EXPECT_EQ(hams.size(), 12u);  // 6 kinds x 2 Hamiltonians
  const auto totals = lines_after(text, " sum gbybl-tot/ia ");
  ASSERT_EQ(totals.size(), 6u);
  EXPECT_EQ(totals[1][0], "10");
  EXPECT_EQ(totals[1][1], "2");
  EXPECT_DOUBLE_EQ(std::stod(totals[1][2]), 14.0);
  EXPECT_DOUBLE_EQ(std::stod(totals[2][2]), 0.0);

  // Level 2 keeps the kind totals only.
  memory.SUMGBYBL2(2, npts, sizes, 2);
  const std::string brief = printed();
  EXPECT_TRUE(lines_after(brief, " sum gbybl ").empty());
  EXPECT_TRUE(lines_after(brief, " sum gbybl-ham ").empty());
  EXPECT_EQ(lines_after(brief, " sum gbybl-tot/ia ").size(), 6u);
}

TEST_F(BlockMemoryTest, BlockComparisonWritesOnlyTheBlocksThatDiffer) {
  BlockMemory memory(8, 1, 1);
  const std::vector<int> sizes = {1, 1, 1};
  memory.NEWBLK(1, 1, 3, 1, 2, false)(0, 0) = 1.0;
  memory.NEWBLK(1, 1, 4, 1, 2, false)(1, 0) = -1.0;  // same sum of squares
  memory.NEWBLK(1, 2, 3, 1, 2, false)(0, 0) = 2.0;   // its partner is absent
  memory.CMPBL(2, 3, 4, 1, sizes);
  const std::string text = printed();
  const auto first = lines_after(text, " sum-1 gbybl-bl ");
  const auto second = lines_after(text, " sum-2 gbybl-bl ");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0][1], "2");
  EXPECT_EQ(first[0][2], "3");
  EXPECT_EQ(std::stoll(first[0][3]), memory.handle(1, 2, 3));
  EXPECT_NE(memory.handle(1, 2, 3), 0);
  EXPECT_DOUBLE_EQ(std::stod(first[0][4]), 4.0);
  EXPECT_EQ(second[0][2], "4");
  EXPECT_EQ(second[0][3], "0");
  EXPECT_DOUBLE_EQ(std::stod(second[0][4]), 0.0);
  EXPECT_NE(text.find("  sum-1 gbybl-bl      1     2     3"), std::string::npos);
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
