#include "integrals/potential/screened_pairs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "potential_fixture.hpp"
#include "storage/vector_records.hpp"
#include "support/output_capture.hpp"

namespace torvex::test {
namespace {

// One cut-off entry as the set-up writes it.
struct Entry {
  std::int32_t centre = 1;
  double radius = 5.0;
};
// The entry of primitive-pair number t of block pair (bi, bj).
using EntryRule = std::function<Entry(int bi, int bj, int t)>;

// Centre 1 has no cut-off, centre 2 a cut-off of 2 bohr.
const std::vector<double> centre_cutoff{0.0, 2.0};

// Entries that keep everything: centre 1 at any radius, centre 2 beyond its cut-off.
Entry keep_all(int, int, int t) {
  return t % 2 == 0 ? Entry{1, 0.0} : Entry{2, 3.5};
}

struct Result {
  std::vector<double> ints;
  BlockPairColumns columns;
};

class ScreenedPairs : public torvex::testing::OutputTest {
 protected:
  TestAtom a = make_atom(0, {0.1, -0.2, 0.3}, test_blocks());
  TestAtom b = make_atom(1, {1.1, 0.7, -0.9}, test_blocks());
  PotentialRig rig{{&a, &b}};
  std::vector<std::array<double, 3>> points = scattered_points(23, 3.0, 5);
  PointBatch batch = make_batch(points, 6);
  double r2 = std::pow(a.centre[0] - b.centre[0], 2) + std::pow(a.centre[1] - b.centre[1], 2) +
              std::pow(a.centre[2] - b.centre[2], 2);
  MultipoleCutoffs cutoffs;

  void SetUp() override {
    OutputTest::SetUp();
    rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
    rig.grid.current_class = 5;  // the blocks (class 0) are of another grid's class: screened
    cutoffs.centre_cutoff = centre_cutoff;
    cutoffs.atoms = 2;
    open_unit(multipole_cutoff_unit, {"cutoffs", FileForm::unformatted, FileAccess::sequential,
                                      FileStatus::replace, FilePosition::as_is, 0});
  }

  // The block pairs that the drivers screen, in the order they meet them: both blocks below f;
  // at one centre bj <= bi.
  std::vector<std::pair<int, int>> screened_pairs(bool one_centre) const {
    std::vector<std::pair<int, int>> list;
    for (int bi = 0; bi < 5; ++bi)
      for (int bj = 0; bj < (one_centre ? bi + 1 : 5); ++bj)
        if (a.blocks[bi].type <= 6 && b.blocks[bj].type <= 6) list.push_back({bi, bj});
    return list;
  }
  int pair_count(int bi, int bj) const {
    return static_cast<int>(a.blocks[bi].primitives() * b.blocks[bj].primitives());
  }

  // Writes the file for every screened block pair; `count_change` alters the count of one pair.
  void write_file(bool one_centre, const EntryRule& rule,
                  const std::function<int(int, int, int)>& count_change = {}) {
    for (auto [bi, bj] : screened_pairs(one_centre)) {
      int n = pair_count(bi, bj);
      if (count_change) n = count_change(bi, bj, n);
      std::vector<std::int32_t> count{n}, centre_record;
      std::vector<double> radius_record;
      for (int t = 0; t < std::max(n, 0); ++t) {
        const Entry e = rule(bi, bj, t);
        centre_record.push_back(e.centre);
        radius_record.push_back(e.radius);
      }
      WRIVEC(multipole_cutoff_unit, count);
      WRIVEC(multipole_cutoff_unit, centre_record);
      WRVEC(multipole_cutoff_unit, radius_record);
    }
    unit(multipole_cutoff_unit).rewind();
  }

  // The same entries as arrays in memory: counts and positions by (bi, bj, i, j), or positions by
  // (bi, bj, j) in the stored layout.
  std::vector<std::int32_t> counts, positions, centres, radii;
  void fill_memory(bool one_centre, bool stored, const EntryRule& rule, bool b_first = false) {
    const int bd = cutoffs.block_dim;
    counts.assign(static_cast<std::size_t>(bd * bd * 4), 0);
    positions.assign(counts.size(), 1);
    centres.clear();
    radii.clear();
    const int i = one_centre || !b_first ? 0 : 1, j = one_centre ? 0 : 1 - i;
    for (auto [bi, bj] : screened_pairs(one_centre)) {
      const std::size_t index = static_cast<std::size_t>(bi + bd * (bj + bd * (i + 2 * j)));
      const std::size_t pos = stored ? static_cast<std::size_t>(bi + bd * (bj + bd * j)) : index;
      counts[index] = pair_count(bi, bj);
      positions[pos] = static_cast<std::int32_t>(centres.size()) + 1;
      for (int t = 0; t < counts[index]; ++t) {
        const Entry e = rule(bi, bj, t);
        centres.push_back(e.centre);
        radii.push_back(static_cast<std::int32_t>(e.radius));
      }
    }
    cutoffs.counts = counts;
    cutoffs.positions = positions;
    cutoffs.centres = centres;
    cutoffs.radii = radii;
  }

  Result result() const { return {rig.ints, rig.scratch->columns}; }

  void expect_file_consumed() {
    std::vector<std::byte> rest;
    EXPECT_TRUE(unit(multipole_cutoff_unit).try_read_record(rest).end_of_file());
  }
};

void expect_same(const Result& got, const Result& want) {
  EXPECT_EQ(got.columns.column, want.columns.column);
  EXPECT_EQ(got.ints, want.ints);
}

// With no entry flagged, every variant gives NAIMF's (or NAIAT's) buffer bit for bit, reads exactly
// the entries of the block pairs below f, and the caller-density variant equals NAIMF given the
// same densities.
TEST_F(ScreenedPairs, NothingFlaggedEqualsThePlainDrivers) {
  const auto call = rig.call(batch, 1);
  NAIMF(a.shells(), b.shells(), r2, call);
  const Result plain = result();
  NAIAT(a.shells(), call);
  const Result plain_one = result();

  write_file(false, keep_all);
  NAIMFMUL(a.shells(), b.shells(), r2, call, cutoffs);
  expect_same(result(), plain);
  expect_file_consumed();

  unit(multipole_cutoff_unit).rewind();
  NAIMFMULDEN(a.shells(), b.shells(), r2, call, cutoffs, {});
  expect_same(result(), plain);
  expect_file_consumed();

  close_unit(multipole_cutoff_unit, true);
  open_unit(multipole_cutoff_unit, {"cutoffs", FileForm::unformatted, FileAccess::sequential,
                                    FileStatus::replace, FilePosition::as_is, 0});
  write_file(true, keep_all);
  NAIATMUL(a.shells(), call, cutoffs);
  expect_same(result(), plain_one);
  expect_file_consumed();

  for (bool stored : {false, true}) {
    fill_memory(false, stored, keep_all);
    cutoffs.in_memory = stored ? 0 : 1;
    cutoffs.stored = stored ? 1 : 0;
    NAIMFMULDEN(a.shells(), b.shells(), r2, call, cutoffs, {});
    expect_same(result(), plain);
    if (!stored) {
      NAIMFMUL(a.shells(), b.shells(), r2, call, cutoffs);
      expect_same(result(), plain);
    }
  }

  // Densities 1e3 with pair-scale mode 1 leave the prefactor test as it is.
  std::vector<double> density(max_blocks_per_atom * max_blocks_per_atom, 1.0 / static_cast<double>(0.001f));
  rig.grid.pair_scale_mode = 1;
  NAIMFDEN(a.shells(), b.shells(), r2, call, {density, max_blocks_per_atom});
  expect_same(result(), plain);
}

// Flagged entries are left out of the block pair: dropping every entry of one primitive of the s
// block gives the integrals of the s block without that primitive; dropping all entries of a block
// pair leaves it uncomputed and the next block pair takes its columns. A radius of 0 is dropped at
// a centre with a cut-off and kept at one without.
TEST_F(ScreenedPairs, FlaggedEntriesAreLeftOut) {
  // Pair list order: the s block's primitives from the last, the p block's likewise; primitive 0
  // of the s block (3 primitives) with the p block (2) is entries 4 and 5.
  const EntryRule rule = [](int bi, int bj, int t) {
    if (bi == 0 && bj == 1 && t >= 4) return Entry{2, t == 4 ? 1.9 : 0.0};
    if (bi == 1 && bj == 0) return Entry{2, 2.0};
    return keep_all(bi, bj, t);
  };
  write_file(false, rule);
  const auto call = rig.call(batch, 1);
  NAIMFMUL(a.shells(), b.shells(), r2, call, cutoffs);
  const Result screened = result();
  expect_file_consumed();

  EXPECT_EQ(screened.columns(1, 0), BlockPairColumns::not_computed);
  // Block pair (1, 1) follows (0, 4) directly: rows 0 hold 1 + 3 + 4 + 6 + 10 columns.
  EXPECT_EQ(screened.columns(1, 1), 24);

  std::vector<OwnedBlock> shorter = test_blocks();
  shorter[0] = make_block(0, {1.3, 0.31}, {0.55, 0.45});
  TestAtom a2 = make_atom(0, a.centre, shorter);
  NAIMF(a2.shells(), b.shells(), r2, call);
  const Result reduced = result();
  const int ti = 1, tj = 3;
  for (int c = 0; c < ti * tj; ++c)
    for (int p = 0; p < batch.count; ++p)
      EXPECT_EQ(screened.ints[batch_points * (screened.columns(0, 1) + c) + p],
                reduced.ints[batch_points * (reduced.columns(0, 1) + c) + p]);
  // The pair really lost something.
  NAIMF(a.shells(), b.shells(), r2, call);
  EXPECT_NE(result().ints[batch_points * result().columns(0, 1)],
            screened.ints[batch_points * screened.columns(0, 1)]);

  // The same rule from memory, through the one-centre driver: all of (1, 0) dropped.
  fill_memory(true, false, rule);
  cutoffs.in_memory = 1;
  NAIATMUL(a.shells(), call, cutoffs);
  EXPECT_EQ(rig.scratch->columns(1, 0), BlockPairColumns::not_computed);
  EXPECT_EQ(rig.scratch->columns(1, 1), rig.scratch->columns(0, 0) + 1);
}

// The caller's density maxima in the stored layout are read transposed when the first atom comes
// first: a zero maximum at (0, 1) removes block pair (1, 0) of atoms (a, b), and block pair (0, 1)
// of atoms (b, a).
TEST_F(ScreenedPairs, StoredDensitiesAreReadTransposedForOrderedAtoms) {
  std::vector<double> density(max_blocks_per_atom * max_blocks_per_atom, 1.0 / static_cast<double>(0.001f));
  density[0 + max_blocks_per_atom * 1] = 0.0;
  rig.grid.pair_scale_mode = 1;
  const auto call = rig.call(batch, 1);
  for (bool ordered : {true, false}) {
    SCOPED_TRACE(ordered);
    const int gone_i = ordered ? 1 : 0, gone_j = ordered ? 0 : 1;
    fill_memory(false, true, keep_all, !ordered);
    // The set-up writes no entries for the block pair that its density removes.
    const int pair_slot = ordered ? 2 : 1;  // (i, j) = (0, 1) or (1, 0)
    counts[static_cast<std::size_t>(gone_i + cutoffs.block_dim * (gone_j + cutoffs.block_dim * pair_slot))] =
        0;
    cutoffs.stored = 1;
    if (ordered)
      NAIMFMULDEN(a.shells(), b.shells(), r2, call, cutoffs, {density, max_blocks_per_atom});
    else
      NAIMFMULDEN(b.shells(), a.shells(), r2, call, cutoffs, {density, max_blocks_per_atom});
    EXPECT_EQ(rig.scratch->columns(gone_i, gone_j), BlockPairColumns::not_computed);
    EXPECT_NE(rig.scratch->columns(gone_j, gone_i), BlockPairColumns::not_computed);
  }
}

// The counts of the file are checked before they index the 169 entries; a count that does not
// match the block pair, an entry naming no centre and a missing record each stop the run.
TEST_F(ScreenedPairs, BadEntriesStopTheRun) {
  const auto call = rig.call(batch, 1);
  struct Case {
    bool one_centre;
    std::function<int(int, int, int)> change;
    std::string message;
  };
  const std::vector<Case> cases{
      {false, [](int, int, int n) { return n > 1 ? 170 : n; },
       "multipole cut-off count outside 0..169 in naimfmul"},
      {false, [](int, int, int n) { return n > 1 ? -1 : n; },
       "multipole cut-off count outside 0..169 in naimfmul"},
      {true, [](int, int, int n) { return n > 1 ? 170 : n; },
       "multipole cut-off count outside 0..169 in naiatmul"},
      {false, [](int, int, int n) { return n > 1 ? n - 1 : n; }, "Ncont doesnt match nconw"},
      {true, [](int, int, int n) { return n > 1 ? n + 1 : n; }, "Nconwas nait problem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    close_unit(multipole_cutoff_unit, true);
    open_unit(multipole_cutoff_unit, {"cutoffs", FileForm::unformatted, FileAccess::sequential,
                                      FileStatus::replace, FilePosition::as_is, 0});
    write_file(c.one_centre, keep_all, c.change);
    const std::string text = fatal_output([&] {
      if (c.one_centre)
        NAIATMUL(a.shells(), call, cutoffs);
      else
        NAIMFMUL(a.shells(), b.shells(), r2, call, cutoffs);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }

  close_unit(multipole_cutoff_unit, true);
  open_unit(multipole_cutoff_unit, {"cutoffs", FileForm::unformatted, FileAccess::sequential,
                                    FileStatus::replace, FilePosition::as_is, 0});
  write_file(false, [](int, int, int) { return Entry{3, 1.0}; });
  EXPECT_NE(fatal_output([&] {
              NAIMFMUL(a.shells(), b.shells(), r2, call, cutoffs);
            }).find("multipole centre index out of range"),
            std::string::npos);

  close_unit(multipole_cutoff_unit, true);
  open_unit(multipole_cutoff_unit, {"cutoffs", FileForm::unformatted, FileAccess::sequential,
                                    FileStatus::replace, FilePosition::as_is, 0});
  EXPECT_NE(fatal_output([&] {
              NAIMFMULDEN(a.shells(), b.shells(), r2, call, cutoffs, {});
            }).find("Error reading from unit 85 in subr naimfmulden"),
            std::string::npos);
}

}  // namespace
}  // namespace torvex::test
