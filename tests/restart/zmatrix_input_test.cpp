// The keyword table, the input Hessian file and the look-ups in the coordinate definitions.

#include <gtest/gtest.h>

#include <limits>

#include <map>
#include <string>
#include <vector>

#include "restart/keyword_table.hpp"
#include "restart/zmatrix_input.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

class KeywordTableTest : public OutputTest {};

TEST_F(KeywordTableTest, UserKeysAreFoundAndKeysOnlyStoredAreNotUserKeys) {
  JobState& job = *job_;
  CLEARKEYHASH(job);
  SETUSRIN(job, "maxit");
  EXPECT_TRUE(ISUSRIN(job, "maxit"));
  EXPECT_TRUE(ISUSRIN(job, "maxit     "));  // blank-padded
  EXPECT_FALSE(ISUSRIN(job, "MAXIT"));      // the comparison keeps case
  // Passing true stores a key that is absent and returns its slot, but does not mark it as given
  // by the user.
  EXPECT_GE(IKEYSLOT(job, "basis", true), 0);
  EXPECT_FALSE(ISUSRIN(job, "basis"));
  // A look-up with false returns -1 for an absent key and adds nothing, so the count below stays
  // at two: maxit and basis.
  EXPECT_EQ(IKEYSLOT(job, "absent", false), -1);
  EXPECT_EQ(job.keyword_table.key_count, 2);
  // A 10-character key in a longer argument is accepted; an 11-character key stops the run.
  SETUSRIN(job, "abcdefghij   ");
  EXPECT_TRUE(ISUSRIN(job, "abcdefghij"));
  EXPECT_NE(fatal_output([&] {
              IKEYSLOT(job, "abcdefghijk", false);
            }).find("keyword too long in ikeyslot (max 10 char)"),
            std::string::npos);
  CLEARKEYHASH(job);
  EXPECT_FALSE(ISUSRIN(job, "maxit"));
  EXPECT_EQ(job.keyword_table.key_count, 0);
}

TEST_F(KeywordTableTest, CollidingKeysProbeTheTriangularSequence) {
  JobState& job = *job_;
  CLEARKEYHASH(job);
  std::map<int, std::string> first_of_hash;
  std::string a, b;
  // Looks for two different keys with the same hash. Keys are remembered by hash value, so a pair
  // must turn up at the latest one key after every slot value has been seen.
  for (int k = 0; k < 1000 && b.empty(); ++k) {
    std::string key = "k";
    key += std::to_string(k);
    const int h = IKEYHASH(key, keyword_slots);
    ASSERT_GE(h, 0);
    ASSERT_LT(h, keyword_slots);
    if (auto it = first_of_hash.find(h); it != first_of_hash.end()) {
      a = it->second;
      b = key;
    } else {
      first_of_hash[h] = key;
    }
  }
  // Without a colliding pair, a and b would both be empty and the checks below would prove
  // nothing.
  ASSERT_FALSE(b.empty());
  const int h = IKEYHASH(a, keyword_slots);
  EXPECT_EQ(IKEYSLOT(job, a, true), h);
  // The counter runs on over all calls, so only its growth is compared: one extra probe to store
  // b, and one more to find it again.
  const int probes = job.keyword_table.key_probes;
  // The first step after a collision is one slot, and the remainder wraps the last slot round to
  // 0.
  EXPECT_EQ(IKEYSLOT(job, b, true), (h + 1) % keyword_slots);
  EXPECT_EQ(job.keyword_table.key_probes, probes + 1);
  EXPECT_EQ(IKEYSLOT(job, b, false), (h + 1) % keyword_slots);  // found again the same way
  EXPECT_EQ(job.keyword_table.key_probes, probes + 2);
}

// Steps of 1, 2, 3 and so on reach every slot only if the table size is a power of two. With 6
// slots, for instance, the offsets 0, 1, 3, 0, 4, 3 and onwards never give 2 or 5, and keys would
// be refused while slots were still free.
TEST_F(KeywordTableTest, TheTableHoldsExactly128Keys) {
  JobState& job = *job_;
  CLEARKEYHASH(job);
  std::vector<bool> used(keyword_slots, false);
  for (int k = 0; k < keyword_slots; ++k) {
    std::string key = "key";
    key += std::to_string(k);
    SETUSRIN(job, key);
    const int slot = IKEYSLOT(job, key, false);
    ASSERT_GE(slot, 0);
    used[static_cast<std::size_t>(slot)] = true;
  }
  // As many marked slots as keys means that no two keys share a slot.
  EXPECT_EQ(std::count(used.begin(), used.end(), true), keyword_slots);
  // IKEYSLOT reports a full table by returning -1 even when asked to store; SETUSRIN turns that
  // into a stop.
  EXPECT_EQ(IKEYSLOT(job, "one more", true), -1);
  EXPECT_NE(fatal_output([&] { SETUSRIN(job, "one more"); }).find(" Keyword table is full"),
            std::string::npos);
}

TEST_F(KeywordTableTest, LookupsAreTracedAtTheZmatrixPrintLevel) {
  JobState& job = *job_;
  CLEARKEYHASH(job);
  job.print_levels[PrintLevel::zmatrix_geometry] = 4;
  const int slot = IKEYSLOT(job, "dft", true);
  IKEYSLOT(job, "dft", false);
  const std::string text = printed();
  const int h = IKEYHASH("dft", keyword_slots);
  // Right-justifies a number in six columns. The subtraction is unsigned, so v may take at most
  // six characters.
  auto i6 = [](int v) {
    std::string field = std::to_string(v);
    return std::string(6 - field.size(), ' ') + field;
  };
  // The storing call and the finding call print the same numbers, but only the second line ends
  // with the key found in the slot.
  const std::string expected = "ikeyslot:        dft" + i6(h) + i6(slot) + i6(0) + "\nikeyslot:        dft" +
                               i6(h) + i6(slot) + i6(0) + "  dft\n";
  EXPECT_EQ(text, expected);
}

class InputHessianTest : public OutputTest {};

// No saved element is zero and the target starts out full of 7.0, so both a lost element and one
// left uncleared outside the 3 x 3 block would show. Storage is by columns with different leading
// dimensions: row 2, column 1, counted from zero, is h[6] = 6.5 and arrives in back[7].
TEST_F(InputHessianTest, RoundTripsAndZeroesAroundASmallerHessian) {
  std::vector<double> h(16);
  for (std::size_t k = 0; k < h.size(); ++k) h[k] = 0.5 + static_cast<double>(k);
  SAVHESSIN(ConstMatrixView(h.data(), 4, 4), 3);  // the leading 3 x 3 block
  std::vector<double> back(25, 7.0);
  EXPECT_EQ(RDHESSIN(MatrixView(back.data(), 5, 5)), 3);
  for (std::size_t j = 0; j < 5; ++j)
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_EQ(back[i + 5 * j], i < 3 && j < 3 ? h[i + 4 * j] : 0.0) << i << j;
  // A Hessian of order zero can be saved and is read back as zero, without an error.
  SAVHESSIN(ConstMatrixView(h.data(), 4, 4), 0);
  EXPECT_EQ(RDHESSIN(MatrixView(back.data(), 5, 5)), 0);
}

TEST_F(InputHessianTest, ALargerHessianOrAMissingRecordStopsTheRun) {
  std::vector<double> h(16, 1.0);
  SAVHESSIN(ConstMatrixView(h.data(), 4, 4), 4);
  std::vector<double> small(9);
  EXPECT_NE(fatal_output([&] { RDHESSIN(MatrixView(small.data(), 3, 3)); }).find("larger than"),
            std::string::npos);
  // Units are closed before the file is replaced, so that the next read connects afresh and finds
  // an empty file with no record in it.
  close_all_units();
  write_file("fort.36", "");
  EXPECT_NE(fatal_output([&] { RDHESSIN(MatrixView(small.data(), 3, 3)); }).find("in subr rdhessin"),
            std::string::npos);
  // An element that is not a number would go into the restart input as it stands.
  close_all_units();
  // Element 5 is row 1, column 1 from zero, inside the saved 3 x 3 block. The order now fits the
  // target, so it is the value that stops the run.
  h[5] = std::numeric_limits<double>::quiet_NaN();
  SAVHESSIN(ConstMatrixView(h.data(), 4, 4), 3);
  EXPECT_NE(fatal_output([&] { RDHESSIN(MatrixView(small.data(), 3, 3)); }).find("not a finite number"),
            std::string::npos);
}

TEST(CoordinateLookups, FindEntriesInEitherOrder) {
  auto job = make_job_state();
  ZmatrixState& z = job->zmatrix_state;
  // Fills one table entry with its type and atoms, both counted from 1. The look-ups below find
  // bonds under type 1, angles under 6 and torsions under 3.
  auto entry = [&](int e, int type, std::vector<int> atoms) {
    z.coord_type(to_size(e)) = type;
    for (std::size_t k = 0; k < atoms.size(); ++k) z.coord_atoms(to_size(e), k + 1) = atoms[k];
  };
  entry(1, 1, {5, 2});
  entry(2, 6, {1, 2, 3});
  entry(3, 3, {4, 3, 2, 1});
  entry(4, 3, {8, 6, 7, 5});
  entry(5, 8, {7});
  // Repeats the bond of entry 1 with its atoms reversed; the look-ups return the earlier entry for
  // either order.
  entry(6, 1, {2, 5});
  z.ncoord = 6;
  EXPECT_EQ(IDIDBON(z, 2, 5), 1);
  EXPECT_EQ(IDIDBON(z, 5, 2), 1);
  EXPECT_EQ(IDIDANG(z, 3, 2, 1), 2);
  // The same three atoms with atom 1 in the middle form another angle, so only the two ends may be
  // exchanged.
  EXPECT_EQ(IDIDANG(z, 2, 1, 3), 0);
  EXPECT_EQ(IDIDTOR(z, 1, 2, 3, 4), 3);  // stored backwards
  EXPECT_EQ(IDIDTOR(z, 5, 6, 7, 8), 4);  // stored as (d, b, c, a)
  // The atoms are those of entry 3, but the middle pair is 4 and 2 instead of 2 and 3, so this is
  // a different torsion.
  EXPECT_EQ(IDIDTOR(z, 1, 4, 2, 3), 0);
  // The second argument selects the component: the type 8 entry of atom 7 answers to 2 and not to
  // 1.
  EXPECT_EQ(IDIDCART(z, 7, 2), 5);
  EXPECT_EQ(IDIDCART(z, 7, 1), 0);
  z.ncoord = 5;  // entry 6 is beyond the table
  EXPECT_EQ(IDIDBON(z, 9, 9), 0);
}

TEST(CoordinateLookups, CountsTheMarkedCartesianCoordinates) {
  auto job = make_job_state();
  job->sizes.natoms = 3;
  ZmatrixState& z = job->zmatrix_state;
  z.iztyp(1) = 2;
  z.iztyp(2) = 2;
  z.iztyp(3) = 2;
  job->atom_table.table(1, 4) = 1;
  job->atom_table.table(2, 4) = 0;  // a ghost
  job->atom_table.table(3, 4) = 1;
  z.line_mark_hash(1, 1) = 1;
  // This mark is on the ghost atom, so it counts both among the hashed coordinates and among the
  // hashed ghosts.
  z.line_mark_hash(2, 3) = 1;
  z.line_mark_star(3, 2) = 1;
  // The two references differ in sign and in the class of their variable, and just one of them is
  // counted.
  z.zmat_varref(1, 2) = 4;
  z.zmat_varref(3, 3) = -5;
  z.zvar_class(4) = 2;
  z.zvar_class(5) = 1;
  CartesianCounts counts = CARTIN(*job);
  EXPECT_EQ(counts.all_cartesian, 1);
  EXPECT_EQ(counts.hashed, 2);
  EXPECT_EQ(counts.hashed_ghosts, 1);
  EXPECT_EQ(counts.starred, 1);
  EXPECT_EQ(counts.variables, 1);
  // Once atom 2 is no longer of type 2, the all-Cartesian flag falls and its hash mark drops out
  // of the count, from 2 to 1.
  z.iztyp(2) = 0;
  counts = CARTIN(*job);
  EXPECT_EQ(counts.all_cartesian, 0);
  EXPECT_EQ(counts.hashed, 1);
}

}  // namespace
}  // namespace torvex
