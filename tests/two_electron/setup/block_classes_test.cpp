/*
 * Checks how a job's blocks are classified, how atom rows are laid out and which Coulomb and
 * exchange requests are listed. The block tests read a four-atom job through BuildBlocks; BLIND
 * lays out one atom's row and HAMPOINT sums the row lengths into offsets. The request tests set
 * orbital counts and inspect LISTJKN's list, the strips it zeroes or its fatal message.
 */
#include "two_electron/setup/block_classes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "setup_job.hpp"
#include "storage/strip_store.hpp"
#include "support/output_capture.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

/// H (s, p), He (s, p), C (s, p, d), O (sp, f): one block of each kind of the angular rule.
std::unique_ptr<JobState> four_atoms() {
  return fixture::setup_job(
      {{{0, 0, 0}, {s_shell({1.0}, {1.0}), shell(3, {0.8}, {1.0})}},
       {{1.1, 0.2, 0.1}, {s_shell({2.0}, {1.0}), shell(3, {1.0}, {1.0})}},
       {{0.2, 2.3, 0.4}, {s_shell({3.0}, {1.0}), shell(3, {1.2}, {1.0}), shell(6, {0.9}, {1.0})}},
       {{0.5, 0.6, 2.7}, {{4, {2.0, 0.5}, {0.6, 0.5}, {0.4, 0.7}}, shell(10, {0.7}, {1.0})}}},
      {1, 2, 6, 8});
}

TEST(BlockClasses, AngularFlagsMarkHighBlocksAndLightAtomP) {
  auto job = four_atoms();
  // A derivative block on the carbon: a d block from its p parent counts as the p.
  job->shell_table.nsbl1(3) = 4;
  job->shell_table.nblkf(3, 4) = 6;
  // The parent, block 2, is carbon's p block, so this block gets flag 0 despite its 6 functions,
  // while the real d block gets 1.
  job->shell_table.mama(3, 4) = 2;
  const BuildBlocks blocks(*job);
  const AngularFlags flags = TOSSER(*job, blocks);
  const std::vector<std::vector<int>> expected = {{0, 1}, {0, 1}, {0, 0, 1, 0}, {0, 1}};
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= blocks.blocks(a); ++b)
      EXPECT_EQ(flags(a, b), expected[to_size(a - 1)][to_size(b - 1)]) << "atom " << a << " block " << b;
}

TEST(BlockClasses, LevelsFollowTheBlockSetNumbers) {
  auto job = four_atoms();
  job->grid_types.class_count(3) = 2;
  job->block_set_tables.ksbl.values.fill(0);
  job->block_set_tables.ksbl(3, 2) = 7;
  const BuildBlocks blocks(*job);
  const GridAtomTable table = KLASSET(*job, blocks, 3);
  EXPECT_EQ(table.class_word, 2);
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= blocks.blocks(a); ++b) EXPECT_EQ(table.levels(a, b), a == 3 && b == 2 ? 1 : 2);
  // With a single class, a block whose set number is 0 has level 1 too; with two classes it had
  // level 2.
  job->grid_types.class_count(1) = 1;
  EXPECT_EQ(KLASSET(*job, blocks, 1).levels(1, 1), 1);
  EXPECT_THROW(KLASSET(*job, blocks, 11), ProcessExit);
}

// The slots of a row, walked in their storage order, tile the row without gaps.
TEST(BlockClasses, AtomRowSlotsTileTheRow) {
  auto job = four_atoms();
  const BuildBlocks blocks(*job);
  for (int A = 1; A <= 4; ++A) {
    const AtomRow row = BLIND(blocks, A);
    // Offsets count from 1 and each slot is one element longer than its block. For A = 1, k = 1
    // the slots of 2, 4, 4 and 10 elements start at 1, 3, 7 and 11, so k = 2 begins at 21.
    int next = 1;
    for (int k = 1; k <= 4; ++k)
      for (int c = 1; c <= blocks.basis_blocks(k); ++c)
        for (int b = 1; b <= blocks.basis_blocks(A); ++b) {
          EXPECT_EQ(row.offset(b, c, k), next) << "A " << A << " b " << b << " c " << c << " k " << k;
          next += 1 + blocks.functions(A, b) * blocks.functions(k, c);
        }
    EXPECT_EQ(row.length(), next - 1);
  }
  auto one = fixture::setup_job({{{0, 0, 0}, {s_shell({1.0}, {1.0})}}}, {1});
  EXPECT_EQ(BLIND(BuildBlocks(*one), 1).length(), 2);
}

TEST(BlockClasses, HamiltonianPointers) {
  auto job = four_atoms();
  const BuildBlocks blocks(*job);
  std::vector<int> length;
  for (int a = 1; a <= 4; ++a) length.push_back(BLIND(blocks, a).length());
  // The rows are 146, 146, 347 and 466 long, so one Hamiltonian's offsets are 0, 146, 292 and 639
  // and its length 1105; two Hamiltonians double both.
  const JkHamPointers p = HAMPOINT(blocks, 2, false);
  long long sum = 0;
  for (int a = 1; a <= 4; ++a) {
    EXPECT_EQ(p.one_ham_offset[to_size(a - 1)], sum);
    EXPECT_EQ(p.all_ham_offset[to_size(a - 1)], 2 * sum);
    sum += length[to_size(a - 1)];
  }
  EXPECT_EQ(p.one_ham_length, sum);
  EXPECT_EQ(p.total_length, 2 * sum);
  const int largest = *std::max_element(length.begin(), length.end());
  // On disk the area holds just the longest row per Hamiltonian, 2 x 466 = 932, yet the offsets
  // stay those of the memory layout.
  const JkHamPointers disk = HAMPOINT(blocks, 2, true);
  EXPECT_EQ(disk.one_ham_length, largest);
  EXPECT_EQ(disk.total_length, 2 * largest);
  EXPECT_EQ(disk.all_ham_offset, p.all_ham_offset);
}

class RequestLists : public testing::StripStoreJob {};

TEST_F(RequestLists, ClosedAndOpenShells) {
  prepare(4);
  job_->flags.jk_result_label_base = 1000;
  job_->orbital_counts.core = 2;
  job_->orbital_counts.occupied = 4;
  job_->sizes.density_count = 1;
  // Occupied exceeds core, but with one density only the closed-shell pair is listed.
  JkRequestList list = LISTJKN(*job_, {1, 1});
  ASSERT_EQ(list.requests().size(), 2U);
  EXPECT_EQ(list.entries[0].strip_label, 1001);
  EXPECT_EQ(list.entries[1].kind, JkKind::exchange);
  EXPECT_EQ(list.entries[1].last_orbital, 2);

  job_->sizes.density_count = 2;
  job_->gvb_shell_tables.shell_of_orbital(3) = 2;
  job_->gvb_shell_tables.shell_of_orbital(4) = 3;
  list = LISTJKN(*job_, {0, 1});  // exchange only
  ASSERT_EQ(list.requests().size(), 3U);
  EXPECT_EQ(list.entries[1].jkty, jkty_orbital_range);
  // An exchange label is the base plus twice the shell number: orbital 3 in shell 2 gives 1004,
  // orbital 4 in shell 3 gives 1006.
  EXPECT_EQ(list.entries[1].strip_label, 1004);
  EXPECT_EQ(list.entries[2].strip_label, 1006);
  EXPECT_EQ(list.entries[2].first_orbital, 4);
}

TEST_F(RequestLists, WithoutClosedShellsTheStripsStartAtZero) {
  prepare(3);
  job_->flags.jk_result_label_base = 40;
  job_->orbital_counts.core = 0;
  // An empty list still leaves strips 41 to 44 written, so reading them back gives zeros.
  EXPECT_TRUE(LISTJKN(*job_, {1, 1}).requests().empty());
  for (int label = 41; label <= 44; ++label)
    for (double v : stored(label, 3)) EXPECT_EQ(v, 0.0);
}

TEST_F(RequestLists, MoreThanThreeHundredEndTheRun) {
  prepare(2);
  job_->orbital_counts.core = 1;
  job_->orbital_counts.occupied = 151;  // 2 + 2 x 150 = 302 requests
  job_->sizes.density_count = 2;
  // The message names 301, the first request past the limit, not the full 302.
  const std::string text = fatal_output([&] { LISTJKN(*job_, {1, 1}); });
  EXPECT_NE(text.find(" error in jklist"), std::string::npos);
  EXPECT_NE(text.find("301"), std::string::npos);
}

}  // namespace
}  // namespace torvex
