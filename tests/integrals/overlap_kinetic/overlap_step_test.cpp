/*
 * Builds a small three-atom job in memory, runs the overlap and kinetic energy step on it, and
 * compares S and T with reference formulas. Each test starts in a directory of its own; job_for
 * then fills the strip tables and calls INITIO before matrices are stored or read back by label.
 * One group of tests checks the matrices, through the strip store or in arrays handed to OLAPKE,
 * including the zero and symmetric paths. The other checks the shell lists built from the job's
 * tables and their printed form.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "basis/basis_view.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "records/units.hpp"
#include "runtime/output.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/derivative_basis_fixture.hpp"
#include "support/overlap_kinetic_reference.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;

// A block's type is its number of Cartesian functions: 1 s, 3 p, 4 sp, 6 d, 10 f. The atoms carry
// 1 + 6 + 4 = 11, 3 + 10 = 13 and 1 functions, 25 together. The split form puts s then p where the
// sp block stood, so the function order is the same and the matrices compare element by element.
std::vector<AtomInput> molecule(bool split_sp) {
  std::vector<fixture::ShellSpec> first{{1, {5.0, 0.9}, {0.3, 0.8}, {}}, {6, {1.1}, {1.0}, {}}};
  if (split_sp) {
    first.push_back({1, {2.0, 0.4}, {-0.2, 1.0}, {}});
    first.push_back({3, {2.0, 0.4}, {0.5, 0.6}, {}});
  } else {
    first.push_back({4, {2.0, 0.4}, {-0.2, 1.0}, {0.5, 0.6}});
  }
  return {{{0.1, 0.2, -0.1}, first},
          {{1.3, -0.4, 0.9}, {{3, {1.4, 0.3}, {0.6, 0.5}, {}}, {10, {0.9}, {1.0}, {}}}},
          {{-0.9, 1.1, 0.4}, {{1, {0.8}, {1.0}, {}}}}};
}

// Runs each test in a directory of its own, with the strip store ready for nbf x nbf matrices.
class OverlapStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that go on at the same time out of each other's
    // files.
    directory_ = std::filesystem::temp_directory_path() /
                 ("torvex-olapke-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // Units are closed before their files are deleted, and the old working directory is restored
    // before this one is removed, so the process is not left in a directory that is gone.
    close_all_units();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static std::unique_ptr<JobState> job_for(const std::vector<AtomInput>& atoms) {
    auto job = fixture::make_basis_job(atoms);
    const int nbf = job->sizes.nbf;
    job->strips.mtrip = nbf;
    // A single strip holds all nbf columns, so a matrix is stored and read in one piece.
    job->strips.nstrip = 1;
    job->strips.strip_columns(1) = nbf;
    // An index of -1 marks a label with nothing stored; the zero-integrals test relies on it to
    // see which records were written.
    job->strips.indnxn.values.fill(-1);
    job->nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = nbf});
    return job;
  }

  static std::vector<double> stored(const JobState& job, int label) {
    const int nbf = job.sizes.nbf;
    // The fill value is far from the expected elements, so a part of the matrix that was not read
    // shows up in the comparison.
    std::vector<double> a(static_cast<std::size_t>(nbf * nbf), -7.0);
    RDSTRIP(job, nbf, nbf, label, 0, a);
    return a;
  }

  std::filesystem::path directory_, previous_;
};

TEST_F(OverlapStep, StoresSAndTOfTheBasis) {
  auto job = job_for(molecule(false));
  // With this flag T is expected under label 15 as well as 17, as an exact copy, hence the
  // comparison without tolerance below.
  job->ecp_switches.solvation_keep_flag = 1;
  OverlapMatrixServices services;
  ZOLAPKE(*job, services);
  const reference::Matrices want = reference::contracted_matrices(fixture::reference_shells(molecule(false)));
  const auto s = stored(*job, 2), t = stored(*job, 17), kept = stored(*job, 15);
  ASSERT_EQ(static_cast<int>(s.size()), want.n * want.n);
  for (std::size_t k = 0; k < s.size(); ++k) {
    ASSERT_NEAR(s[k], want.overlap[k], 1e-12) << k;
    ASSERT_NEAR(t[k], want.kinetic[k], 1e-12) << k;
    ASSERT_EQ(kept[k], t[k]);
  }
}

// An sp shell gives the same matrices as an s and a p shell of the same exponents.
TEST_F(OverlapStep, SpShellEqualsSeparateShells) {
  auto sp = job_for(molecule(false));
  const int nbf = sp->sizes.nbf;
  std::vector<double> s1(static_cast<std::size_t>(nbf * nbf)), t1 = s1, s2 = s1, t2 = s1;
  OverlapMatrixServices services;
  OLAPKE(*sp, MatrixView(s1.data(), nbf, nbf), MatrixView(t1.data(), nbf, nbf), services);
  auto split = job_for(molecule(true));
  OLAPKE(*split, MatrixView(s2.data(), nbf, nbf), MatrixView(t2.data(), nbf, nbf), services);
  for (std::size_t k = 0; k < s1.size(); ++k) {
    EXPECT_NEAR(s1[k], s2[k], 1e-14);
    EXPECT_NEAR(t1[k], t2[k], 1e-14);
  }
}

TEST_F(OverlapStep, ZeroIntegralsModeStoresZerosEverywhere) {
  auto job = job_for(molecule(false));
  job->zero_integrals_mode = 1;
  const int nbf = job->sizes.nbf;
  // Starting from 5.0 proves that the zeros are written and not merely left over.
  std::vector<double> s(static_cast<std::size_t>(nbf * nbf), 5.0), t = s;
  OLAPKE(*job, MatrixView(s.data(), nbf, nbf), MatrixView(t.data(), nbf, nbf), {});
  for (std::size_t k = 0; k < s.size(); ++k) {
    ASSERT_EQ(s[k], 0.0);
    ASSERT_EQ(t[k], 0.0);
  }
  for (int label : {1, 2, 17, 23}) EXPECT_GE(job->strips.indnxn(static_cast<std::size_t>(label)), 0) << label;
}

// The symmetric path: the rows of the unique atoms times their weights, the others 0, then the fold.
TEST_F(OverlapStep, SymmetricPathWeightsTheUniqueRowsBeforeTheFold) {
  auto job = job_for(molecule(false));
  job->symmetry_control.isymm = 8;
  job->symmetry_control.nfoldop = 2;
  job->basis_label_tables.nsymop = 2;
  job->point_group_tables.atom_symmetry_array(1) = 2;
  job->point_group_tables.atom_symmetry_array(3) = 1;
  const int nbf = job->sizes.nbf;
  std::vector<double> before;
  int folds = 0;
  OverlapMatrixServices services;
  services.fold = [&](JobState&, MatrixView a) {
    if (folds++ == 0) before.assign(a.data(), a.data() + nbf * nbf);
  };
  std::vector<double> s(static_cast<std::size_t>(nbf * nbf)), t = s;
  OLAPKE(*job, MatrixView(s.data(), nbf, nbf), MatrixView(t.data(), nbf, nbf), services);
  EXPECT_EQ(folds, 2);
  const reference::Matrices want = reference::contracted_matrices(fixture::reference_shells(molecule(false)));
  // Row limits of the atoms: first = 11 and second = 11 + 13 = 24, so rows 0 to 10 get weight 2,
  // rows 11 to 23 weight 0 and row 24 weight 1.
  const int first = job->basis_indices.naf(1), second = first + job->basis_indices.naf(2);
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) {
      const double weight = i < first ? 2 : i < second ? 0 : 1;
      ASSERT_NEAR(before[static_cast<std::size_t>(i + nbf * j)],
                  weight * want.overlap[static_cast<std::size_t>(i + nbf * j)], 1e-12);
    }

  // A group whose operation count differs from the one in use takes the full path.
  job->basis_label_tables.nsymop = 4;
  folds = 0;
  OLAPKE(*job, MatrixView(s.data(), nbf, nbf), MatrixView(t.data(), nbf, nbf), services);
  EXPECT_EQ(folds, 0);
  EXPECT_NEAR(s[static_cast<std::size_t>(nbf - 1)], want.overlap[static_cast<std::size_t>(nbf - 1)], 1e-12);
}

// The derivative programs' list: the sp derivative block is listed as s then p, offsets one apart,
// rows counted from the atom's first derivative function.
TEST_F(OverlapStep, DerivativeListOfOneAtom) {
  auto job = job_for(molecule(false));
  // A hand-made derivative set: one sp block after the basis blocks of the first atom.
  ShellTable& t = job->shell_table;
  // Block numbers count from 1, so this is the first one after the atom's basis blocks.
  const int k = t.nsbl(1) + 1;
  shell_entry(t.nblkf, 1, k) = 4;
  shell_entry(t.ifstrt, 1, k) = job->sizes.nbf + 1;
  shell_entry(t.icstr2, 1, k) = 1;
  shell_entry(t.icend2, 1, k) = 2;
  // The p part starts four primitive slots after the s part: slot 1 + 4 = 5, which is 4 in the
  // list's count from 0.
  shell_entry(t.iskip2, 1, k) = 4;
  t.nsbl1(1) = k;
  // Function nbf + 1 with nbf functions ahead of it gives offset 0 for the s part; the p part
  // follows at 1.
  job->basis_indices.nast1(1) = job->sizes.nbf;
  OverlapShellList list;
  GETOLBS3(*job, 0, list);
  ASSERT_EQ(list.a.blocks[0].size(), 2u);
  EXPECT_EQ(list.a.blocks[0][0].l, 0);
  EXPECT_EQ(list.a.blocks[0][1].l, 1);
  EXPECT_EQ(list.a.blocks[0][0].offset, 0);
  EXPECT_EQ(list.a.blocks[0][1].offset, 1);
  EXPECT_EQ(list.a.blocks[0][1].first, 4);
  EXPECT_TRUE(list.a.blocks[1].empty());
  // Side b still has the basis blocks, here p and f of the second atom, while side a holds only
  // the derivative set of atom 0.
  EXPECT_EQ(list.b.blocks[1].size(), 2u);
  GETOLBS4(*job, list);  // every atom's derivative set on both sides, offsets over all of them
  for (const OverlapSide* side : {&list.a, &list.b}) {
    ASSERT_EQ(side->blocks[0].size(), 2u);
    EXPECT_EQ(side->blocks[0][1].offset, 1);
    EXPECT_EQ(side->exponents[0][4], 0.4);
    EXPECT_TRUE(side->blocks[1].empty());
  }
  EXPECT_EQ(l_of_nblkf(4), 0);  // an sp block's s part
  EXPECT_EQ(l_of_nblkf(15), 4);
  // No shell has two functions, so the answer is -1.
  EXPECT_EQ(l_of_nblkf(2), -1);
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

TEST_F(OverlapStep, DumpListsBothSides) {
  auto job = job_for(
      {{{0, 0, 0}, {{1, {2.0, 1.0, 0.5}, {0.2, 0.3, 0.5}, {}}}}, {{1, 1, 1}, {{4, {1.0}, {1.0}, {1.0}}}}});
  OverlapShellList list;
  GETOLBS(*job, list);
  // Emptying one atom on side a makes the two sides differ, so the dump must walk each side by its
  // own blocks.
  list.a.blocks[1].clear();
  OpenOptions options;
  options.file = "dump.txt";
  options.status = FileStatus::replace;
  open_unit(28, options);
  const int saved = standard_units().output;
  // The dump goes to the standard output unit, so that is pointed at unit 28 for the call and put
  // back before the unit is closed.
  standard_units().output = 28;
  DUMPOLBS(*job, list);
  standard_units().output = saved;
  close_unit(28);
  std::ifstream in("dump.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string dump = text.str();
  EXPECT_NE(dump.find(" Gaussians used in overlap calculation:"), std::string::npos);
  EXPECT_NE(dump.find("  a      1      1      1      3      1      0\n"), std::string::npos);
  // The p part of the second atom's sp block: atom 2, block 2, primitives 2 to 2, l + 1 = 2, and
  // offset 2 after one s function on each atom. All but the offset count from 1.
  EXPECT_NE(dump.find("  b      2      2      2      2      2      2\n"), std::string::npos);
  EXPECT_EQ(dump.find("  a      2"), std::string::npos);
}

}  // namespace
}  // namespace torvex
