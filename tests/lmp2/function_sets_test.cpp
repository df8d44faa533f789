/*
 * Checks how basis functions are sorted into sets by class, how the index lists over those sets
 * are laid out, and how the masks of near atom pairs are made. CNTRWR2 must run first, as it gives
 * each function its set number; PIKFUN2 then takes that result and fills the lists, placing
 * derivative blocks in the set of their parent block. The class words that drive the sorting come
 * from HODSETKSBL, which is tested on its own with chosen exponents.
 */
#include "lmp2/function_sets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Two atoms: atom 1 an s block (class 0, the common set) and a p block (class 2); atom 2 a d block
// (class 1). Their derivative blocks: p from the s, d from the p, f from the d.
class FunctionSetJob : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 2;
    job.sizes.nbf = 10;
    job.basis_indices.nast(1) = 0, job.basis_indices.naf(1) = 4;
    job.basis_indices.nast(2) = 4, job.basis_indices.naf(2) = 6;
    ShellTable& t = job.shell_table;
    // nsbl counts an atom's ordinary blocks and nsbl1 those plus the derivative blocks, so atom 1
    // has ordinary blocks 1 and 2 and derivative blocks 3 and 4.
    t.nsbl(1) = 2, t.nsbl1(1) = 4;
    t.nsbl(2) = 1, t.nsbl1(2) = 2;
    auto block = [&](int atom, int b, int functions, int first, int parent) {
      t.nblkf(to_size(atom), to_size(b)) = functions;
      t.ifstrt(to_size(atom), to_size(b)) = first;
      t.mama(to_size(atom), to_size(b)) = parent;
    };
    // An ordinary block is its own parent. The ordinary blocks cover functions 1 to 10, and the
    // derivative blocks follow with 11 to 13, 14 to 19 and 20 to 29.
    block(1, 1, 1, 1, 1), block(1, 2, 3, 2, 2), block(2, 1, 6, 5, 1);
    block(1, 3, 3, 11, 1), block(1, 4, 6, 14, 2), block(2, 2, 10, 20, 1);
    const int classes[] = {0, 2, 2, 2, 1, 1, 1, 1, 1, 1};
    for (int f = 1; f <= 10; ++f) job.block_set_tables.function_superblock(to_size(f)) = classes[f - 1];
  }
  std::vector<int> listed(int s, const FixedTable<std::int32_t, 5000>& table) const {
    const FunctionIndexLists& l = job_->function_index_lists;
    // A set pointer holds the number of entries before its set, so set s runs from one past its
    // own pointer up to the next pointer.
    std::vector<int> values;
    for (int e = l.set_pointers(to_size(s)) + 1; e <= l.set_pointers(to_size(s + 1)); ++e)
      values.push_back(table(to_size(e)));
    return values;
  }
};

TEST_F(FunctionSetJob, ListsFollowTheSetsOrdinaryBlocksFirst) {
  job_->print_levels(199) = 3;
  FunctionSets sets = CNTRWR2(*job_);
  // Class 2 becomes set 1 and class 1 becomes set 2; the common class 0 is put last, as set 3.
  EXPECT_EQ(sets.set_of_function, (std::vector<int>{3, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(sets.counter, 3);
  PIKFUN2(*job_, sets);
  EXPECT_EQ(sets.counter, 4);
  const FunctionIndexLists& l = job_->function_index_lists;
  // Set 1 is the p block, functions 2 to 4, then the d block 14 to 19 derived from it.
  EXPECT_EQ(listed(1, l.function_list), (std::vector<int>{2, 3, 4, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(listed(1, l.component_list), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(listed(2, l.function_list).front(), 5);
  EXPECT_EQ(listed(2, l.function_list).back(), 29);
  EXPECT_EQ(listed(2, l.component_list).back(), 20);
  EXPECT_EQ(listed(3, l.function_list), (std::vector<int>{1, 11, 12, 13}));
  EXPECT_EQ(listed(3, l.component_list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(l.set_pointers(4), 29);
  // Positions count through the joined lists: function 14 follows 2, 3 and 4 in set 1, while
  // function 1 comes after the 9 entries of set 1 and the 16 of set 2.
  EXPECT_EQ(l.list_position(14), 4);
  EXPECT_EQ(l.list_position(1), 26);
  EXPECT_EQ(printed(), "  Irwr(1:Nfb) \n     3   1   1   1\n     2   2   2   2   2   2\n");
}

TEST_F(FunctionSetJob, BlocksOutsideTheFunctionsAreRefused) {
  // Six functions from 11 on would run past the 10 ordinary functions.
  job_->shell_table.ifstrt(2, 1) = 11;
  FunctionSets sets = CNTRWR2(*job_);
  fatal_output([&] { PIKFUN2(*job_, sets); });
  job_->shell_table.ifstrt(2, 1) = 5;
  // Block 3 is itself a derivative block and so cannot be a parent; only blocks 1 and 2 of atom 1
  // can.
  job_->shell_table.mama(1, 4) = 3;
  fatal_output([&] { PIKFUN2(*job_, sets); });
}

TEST_F(FunctionSetJob, ClassWordsFromTheSmallestExponent) {
  // Exponents 0.29999999999999999 and the single-precision 0.3 fall on either side of the limit.
  const double smallest[] = {0.3, 0.30000001192092896, 1.49, 1.5};
  job_->shell_table.icstr2(1, 2) = job_->shell_table.icend2(1, 2) = 3;
  job_->shell_table.icstr2(2, 1) = job_->shell_table.icend2(2, 1) = 1;
  job_->contraction_tables.z(3, 1) = job_->contraction_tables.z(1, 2) = 2.0;
  for (double e : smallest) {
    // The tested exponent is the second of two, behind 5.0, so reading just the first would give
    // class 4 each time.
    job_->shell_table.icstr2(1, 1) = 1, job_->shell_table.icend2(1, 1) = 2;
    job_->contraction_tables.z(1, 1) = 5.0, job_->contraction_tables.z(2, 1) = e;
    HODSETKSBL(*job_);
    const int expected = e < 0.300000011 ? 0 : e < 1.49 ? 1 : e < 1.5 ? 3 : 4;
    EXPECT_EQ(job_->block_set_tables.ksbl(1, 1), expected) << e;
    EXPECT_EQ(job_->block_set_tables.function_superblock(1), expected) << e;
  }
  EXPECT_EQ(BLINDPS(*job_, 1, 2), 24);
}

TEST(PairLists, SortKeepsEqualValuesInOrderAndMarksNearCentres) {
  std::vector<int> list{4, 1, 3, 1, 2};
  PIKSRT(list);
  EXPECT_EQ(list, (std::vector<int>{1, 1, 2, 3, 4}));

  auto job = make_job_state();
  job->sizes.natoms = 3;
  for (int a = 1; a <= 3; ++a) job->atom_table.table(to_size(a), 1) = 1;
  OrbitalPairTables t;
  t.orbital_centres = {{1, 2}, {3, 3}, {1, 1}, {1, 1}};
  t.orbital_partners = {{}, {}, {2}, {}};
  t.near_atom_pairs(1, 2) = t.near_atom_pairs(2, 1) = 1;
  // Atom 2 is near both others, but atoms 1 and 3 are not near each other.
  t.near_atom_pairs(2, 3) = t.near_atom_pairs(3, 2) = 1;
  PAIRLSTAN(*job, t, 1, 1, 2);
  EXPECT_EQ(t.pair_atom_mask(1, 2), 1);
  EXPECT_EQ(t.pair_atom_mask(3, 2), 1);
  EXPECT_EQ(t.pair_atom_mask(1, 3), 0);
  // An atom counts as near itself, though no such entry was set in near_atom_pairs.
  EXPECT_EQ(t.pair_atom_mask(2, 2), 1);
  // Orbitals 3 and 4 both sit on atom 1: the partners of position 3 (orbital 2, on atom 3) join,
  // but atoms 1 and 3 are not near.
  PAIRLSTAN(*job, t, 3, 3, 4);
  // This element was 1 after the first call, so each call must clear the mask before filling it.
  EXPECT_EQ(t.pair_atom_mask(1, 2), 0);
  EXPECT_EQ(t.pair_atom_mask(1, 3), 0);
  PAIRSETUP(*job, t);
  EXPECT_EQ(t.orbital_atom_flags(1, 2), 0);  // no correlated orbitals in this job
}

}  // namespace
}  // namespace torvex
