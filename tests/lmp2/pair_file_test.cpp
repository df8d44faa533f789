/*
 * Tests the numbering, storage and retrieval of pair amplitudes in the pair file. The fixture
 * fills the job's domain tables and writes one random block per pair i >= k; the tests then
 * compare domains, record numbers and fetched blocks with values worked out by hand or kept in
 * amplitudes_. PairTables turns the job's fields into domains and record numbers, and PairFile
 * uses it to read blocks once LMPIOLMP2G has opened the file. The failure tests damage the file or
 * one table entry and look for the fatal message. The last test needs no job and checks the pair
 * weights on a 2 x 2 block.
 */
#include "lmp2/pair_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "lmp2_job.hpp"
#include "records/units.hpp"

namespace torvex {
namespace {

TEST(PairRecords, OneRecordAtLeastAndAPartialLast) {
  // A pair of n functions holds n * n values, rounded up to whole records: n = 6 with length 5
  // gives 36 / 5, so 8 records. An empty domain still takes one.
  struct Case {
    int n, record_length, records;
  } cases[] = {{0, 5, 1}, {1, 5, 1}, {2, 5, 1}, {2, 4, 1}, {4, 8, 2},
               {3, 8, 2}, {5, 5, 5}, {6, 5, 8}, {1, 1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(pair_records(c.n, c.record_length), c.records) << c.n << " " << c.record_length;
}

// Pairs (1,1), (2,1), (2,2), (3,1), (3,2), (3,3) have 3, 6, 4, 3, 4, 2 functions and so take 2, 8,
// 4, 2, 4, 1 records of five values. The record bases are 2, 6 and 20, which makes record 27 the
// last.
class PairFileJob : public testing::Lmp2Job {
 protected:
  void SetUp() override {
    Lmp2Job::SetUp();
    prepare_lmp2(testing::full_shape());
  }
};

TEST_F(PairFileJob, DomainsTakeTheOtherOrbitalsMembersOnNewAtomsOnly) {
  // Orbital 1: functions 1, 2 (atom 1) and 4 (atom 2); orbital 2: 4, 5 (atom 2), 6, 7 (atom 3).
  EXPECT_EQ(VIRTSETA(*tables_, 1, 2), (std::vector<int>{1, 2, 4, 6, 7}));  // 5 stands on atom 2
  // The first orbital's members lead in their own order, so swapping the pair changes both order
  // and length: six functions here, five above.
  EXPECT_EQ(VIRTSETA(*tables_, 2, 1), (std::vector<int>{4, 5, 6, 7, 1, 2}));
  EXPECT_EQ(VIRTSETA(*tables_, 3, 3), (std::vector<int>{3, 7}));
  EXPECT_EQ(VIRTSETAC(*tables_, 2, 3), 5);  // 3 (atom 1) joins, 7 (atom 3) does not
  const AtomOrderedDomain ordered = VIRTSETN(*tables_, 2, 1);
  EXPECT_EQ(ordered.members, VIRTSETA(*tables_, 2, 1));
  EXPECT_EQ(ordered.atoms, (std::vector<int>{2, 3, 1}));
  // Indexed by atom number, with 1-based positions in members: atom 1 starts at position 5, atom 2
  // at 1 and atom 3 at 3.
  EXPECT_EQ(ordered.first_of_atom, (std::vector<int>{5, 1, 3}));
}

TEST_F(PairFileJob, RecordsFollowWithoutGapsAndFetchesTranspose) {
  const int r = shape_.record_length;
  for (int i = 1; i <= nc(); ++i) {
    // The base is the number of the record before the block, and the count restarts here because
    // unused records separate the orbitals' blocks.
    int next = job_->lmp2_orbital_map.record_base(to_size(i)) + 1;
    for (int k = 1; k <= i; ++k) {
      EXPECT_EQ(IHRECNUM(*tables_, i, k), next) << i << " " << k;
      next += pair_records(VIRTSETAC(*tables_, i, k), r);
    }
  }
  LMPIOLMP2G(r);
  const PairFile pairs(*tables_);
  for (int a = 1; a <= nc(); ++a)
    for (int b = 1; b <= nc(); ++b) {
      const PairMatrix pair = pairs.fetch(a, b);
      // Only a >= b is stored, so fetch(1, 2) returns the block of (2, 1) transposed, over the six
      // functions of (2, 1) and not the five of VIRTSETA(1, 2).
      EXPECT_EQ(pair.domain, VIRTSETA(*tables_, std::max(a, b), std::min(a, b)));
      const lmp2::Matrix& kept = amplitudes_.at({std::max(a, b), std::min(a, b)});
      const lmp2::Matrix expected = a >= b ? kept : lmp2::transposed(kept);
      EXPECT_EQ(testing::largest_difference(pair.amplitudes, expected), 0.0) << a << " " << b;
    }
}

TEST_F(PairFileJob, TransposingTheFileTwiceRestoresIt) {
  LMPIOLMP2G(shape_.record_length);
  const PairFile pairs(*tables_);
  CIJTOCJI(*tables_);
  EXPECT_EQ(
      testing::largest_difference(pairs.fetch(2, 1).amplitudes, lmp2::transposed(amplitudes_.at({2, 1}))),
      0.0);
  // CIJSWITCH undoes CIJTOCJI on the same unit. The one PairFile sees both changes, so a fetch has
  // to read the current file contents.
  CIJSWITCH(*tables_, pair_file_unit);
  EXPECT_EQ(testing::largest_difference(pairs.fetch(2, 1).amplitudes, amplitudes_.at({2, 1})), 0.0);
  // A diagonal block is symmetric, so this shows that rewriting the file left the block and its
  // place intact, not that it was transposed.
  EXPECT_EQ(testing::largest_difference(pairs.fetch(3, 3).amplitudes, amplitudes_.at({3, 3})), 0.0);
}

TEST_F(PairFileJob, AShortFileOrNoFileEndsTheRun) {
  close_all_units();
  const std::string name = default_file_name(pair_file_unit);
  // Eight bytes per value times the record length cuts off exactly one record, the only one of
  // pair (3, 3). Opening the shortened file still succeeds; the fetch is what ends the run.
  std::filesystem::resize_file(name, std::filesystem::file_size(name) - 8 * shape_.record_length);
  LMPIOLMP2G(shape_.record_length);
  const PairFile pairs(*tables_);
  fatal_output([&] { pairs.fetch(3, 3); });
  close_all_units();
  std::filesystem::remove(name);
  const std::string text = fatal_output([&] { LMPIOLMP2G(shape_.record_length); });
  EXPECT_NE(text.find(" lmp2 pair file not found: "), std::string::npos) << text;
  // A failed open for reading must not leave a new, empty file behind.
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(PairFileJob, ARecordBaseAtTheLargestIntIsBeyondTheFile) {
  // Found by the sweep: the first record of orbital 3's pairs overflowed the int it was counted in.
  job_->lmp2_orbital_map.record_base(3) = std::numeric_limits<int>::max();
  const PairTables tables(*job_);
  // Pair (3, 1) has three functions and takes two records, so the expected number is 2147483647 +
  // 1 + 2. The widening comes before the additions, as the sum does not fit an int.
  EXPECT_EQ(IHRECNUM(tables, 3, 2), std::int64_t{std::numeric_limits<int>::max()} + 1 +
                                        pair_records(VIRTSETAC(tables, 3, 1), shape_.record_length));
  const std::string text = fatal_output([&] { check_pair_file_length(tables); });
  EXPECT_NE(text.find(" lmp2 pair file shorter than its tables"), std::string::npos) << text;
}

TEST_F(PairFileJob, TablesOutsideTheirLimitsAreRefused) {
  struct Case {
    const char* word;
    std::function<void(JobState&)> change;
  } cases[] = {
      {"correlated orbitals", [](JobState& j) { j.lmp2_pair_domains.correlated_count = 151; }},
      {"occupied offset", [](JobState& j) { j.lmp2_controls.occupied_offset = 1; }},
      {"occupied offset", [](JobState& j) { j.lmp2_controls.occupied_offset = -1; }},
      {"projected functions other than nbf", [](JobState& j) { j.lmp2_sizes.projected_virtual_count = 6; }},
      {"pair record length", [](JobState& j) { j.lmp2_sizes.pair_record_length = 0; }},
      {"largest pair domain", [](JobState& j) { j.lmp2_sizes.max_domain_size = 249; }},
      {"domain size", [](JobState& j) { j.lmp2_virtual_sets.virt_count(2) = 249; }},
      {"domain member", [](JobState& j) { j.lmp2_virtual_sets.virt_members(1, 2) = 8; }},
      {"domain member", [](JobState& j) { j.lmp2_virtual_sets.virt_members(3, 1) = 0; }},
      {"atom of projected function", [](JobState& j) { j.lmp2_virtual_sets.virt_atom(7) = 4; }},
      {"corr_orbitals entry", [](JobState& j) { j.lmp2_pair_domains.corr_orbitals(2) = 4; }},
      {"pair record base", [](JobState& j) { j.lmp2_orbital_map.record_base(3) = -1; }},
  };
  // Each change is made to an otherwise valid job and then undone, so the message can only come
  // from that one entry. The limits follow from the shape: seven functions, three atoms, and three
  // occupied orbitals that are all correlated, which leaves no room for an offset of 1.
  for (const Case& c : cases) {
    const auto kept = std::make_unique<JobState>(*job_);  // too large for the stack
    c.change(*job_);
    const std::string text = fatal_output([&] { PairTables tables(*job_); });
    EXPECT_NE(text.find(std::string(" lmp2 tables: ") + c.word), std::string::npos) << c.word << "\n" << text;
    *job_ = *kept;
  }
  // A pair domain longer than the largest the tables announce.
  job_->lmp2_sizes.max_domain_size = 5;
  const PairTables tables(*job_);
  // Five functions just fit the announced maximum, while the reverse order (2, 1) needs six. The
  // constructor accepts the tables; the excess shows only when that domain is built.
  EXPECT_EQ(VIRTSETAC(tables, 1, 2), 5);
  const std::string text = fatal_output([&] { VIRTSETA(tables, 2, 1); });
  EXPECT_NE(text.find(" lmp2 tables: pair domain longer than"), std::string::npos) << text;
}

TEST(PairKernels, WeightsOfTheDiagonalPairAreHalved) {
  // The block must not be symmetric: with C equal to its transpose, CTRAN and CTRANSP would give
  // the same values and a mix-up would pass.
  lmp2::Matrix c(2, 2);
  c(0, 0) = 1.0, c(1, 0) = 2.0, c(0, 1) = 3.0, c(1, 1) = 4.0;
  EXPECT_EQ(CTRAN(c)(1, 0), 4.0 * 2.0 - 2.0 * 3.0);
  EXPECT_EQ(CTRANSP(c)(1, 0), 4.0 * 3.0 - 2.0 * 2.0);
  const PairWeights off = CIJALL(2, 1, c);
  const PairWeights diagonal = CIJALL(1, 1, c);
  EXPECT_EQ(off.transpose(0, 1), 2.0);
  // Off the diagonal t1 is 4C - 2C^T, here 8 - 6 = 2; for i = k both t1 and t2 carry half that
  // weight, hence 1.
  EXPECT_EQ(off.t1(1, 0), 2.0);
  EXPECT_EQ(diagonal.t1(1, 0), 1.0);
  EXPECT_EQ(diagonal.t2(0, 1), 1.0);
}

}  // namespace
}  // namespace torvex
