/*
 * Checks the building of the Fock matrix from H, J and K, both in one go and by increments. Each
 * test stores small random symmetric matrices under numbered labels, runs a build, and reads the
 * result back from the labels or from the records of the NxN file. The flag iupdat sets the
 * meaning of labels 1001 and 1002: whole J and K at 0, their change since the last build at 1. A
 * full build therefore has to come before an incremental one, because it leaves the sums that the
 * increment is added to.
 */
#include "scf/fock_build.hpp"

#include <gtest/gtest.h>

#include "scf_fixture.hpp"
#include "storage/nxn_file.hpp"

namespace torvex {
namespace {

using testing::OrthogonalBasisJob;
using testing::product;

class FockBuild : public OrthogonalBasisJob {
 protected:
  static constexpr int n = 5;
  void SetUp() override {
    OrthogonalBasisJob::SetUp();
    prepare_orthogonal(n, 2);
    H_ = random_symmetric(n);
    store(17, n, H_);
  }
  /// X^T (H + 2 J - K) X.
  std::vector<double> full_build(const std::vector<double>& J, const std::vector<double>& K) {
    // F is a copy, so H_ stays as it was for the second expected matrix of a test.
    std::vector<double> F = H_;
    for (int x = 0; x < n * n; ++x) F[x] += 2 * J[x] - K[x];
    return product(n, X_, true, product(n, F, false, X_, false), false);
  }
  std::vector<double> H_;
};

TEST_F(FockBuild, TheIncrementalBuildEqualsTheFullBuild) {
  const std::vector<double> J0 = random_symmetric(n), K0 = random_symmetric(n);
  store(1001, n, J0);
  store(1002, n, K0);
  ZCOFHFM(*job_);
  const std::vector<double> first = stored(8, n), expected_first = full_build(J0, K0);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(first[x], expected_first[x], 1e-12);
  // Label 1000 keeps the transformed matrix as the base of the next increment, so it has to equal
  // label 8 bit for bit.
  EXPECT_EQ(stored(1000, n), first);
  EXPECT_EQ(stored(4, n)[3], H_[3] + 2 * J0[3] - K0[3]);

  // The next iteration brings only the change of J and K.
  const std::vector<double> dJ = random_symmetric(n), dK = random_symmetric(n);
  store(1001, n, dJ);
  store(1002, n, dK);
  run_.jk_levels.iupdat = 1;
  // The build is linear in J and K, so the transformed 2 dJ - dK can be added to label 1000. H is
  // already in that base; adding it again would break the comparison with full_build(J, K).
  FOKUPDATE(*job_, run_);
  std::vector<double> J = J0, K = K0;
  for (int x = 0; x < n * n; ++x) {
    J[x] += dJ[x];
    K[x] += dK[x];
  }
  const std::vector<double> updated = stored(8, n), expected = full_build(J, K);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(updated[x], expected[x], 1e-12);
  EXPECT_EQ(stored(1000, n), updated);
}

TEST_F(FockBuild, RunningSumsTurnIncrementsIntoTheWholeMatrices) {
  const std::vector<double> J0 = random_symmetric(n), K0 = random_symmetric(n);
  store(1001, n, J0);
  store(1002, n, K0);
  std::vector<double> F(n * n), W(n * n);
  FUPDATE(*job_, run_, F, W);  // iupdat 0: the sums start from the matrices
  EXPECT_EQ(stored(1001, n), J0);
  const std::vector<double> dJ = random_symmetric(n), dK = random_symmetric(n);
  store(1001, n, dJ);
  store(1002, n, dK);
  // From here label 1001 holds dJ on entry and J0 + dJ on return, so a caller finds the whole
  // matrix there in both modes.
  run_.jk_levels.iupdat = 1;
  FUPDATE(*job_, run_, F, W);
  const std::vector<double> J = stored(1001, n), K = stored(1002, n);
  for (int x = 0; x < n * n; ++x) {
    EXPECT_NEAR(J[x], J0[x] + dJ[x], 1e-15);
    EXPECT_NEAR(K[x], K0[x] + dK[x], 1e-15);
  }
  std::vector<double> sum(n * n);
  // Record 101 of the NxN file carries the running sum of J to the next call. It is compared
  // exactly, since label and record hold the same sum.
  RDNXNL(*job_, 101, sum, 1);
  EXPECT_EQ(sum, J);
}

TEST_F(FockBuild, FockTypeSumsOfThreeHamiltoniansStayClearOfTheDiisRecords) {
  job_->sizes.density_count = 3;
  // Three Hamiltonians take two labels each: J at 1001, 1003 and 1005, K at 1002, 1004 and 1006.
  for (int i = 1; i <= 6; ++i) store(1000 + i, n, random_symmetric(n));
  std::vector<std::vector<double>> fock_types;
  for (int h = 1; h <= 3; ++h) {
    fock_types.push_back(random_symmetric(n));
    store(2000 + h, n, fock_types.back());
  }
  // A DIIS Fock matrix in record 3003 must survive.
  std::vector<double> diis = random_symmetric(n), copy = diis;
  WRNXNL(*job_, 3003, copy, 1);
  ScfRun run;
  std::vector<double> F(n * n), W(n * n);
  FUPDATJORKB(*job_, run, F, W);
  std::vector<double> record(n * n);
  RDNXNL(*job_, 3003, record, 1);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(record[x], diis[x], 1e-15);
  EXPECT_EQ(fock_type_record(1), 3001);
  EXPECT_EQ(fock_type_record(2), 3002);
  // The plain rule 3000 + h would give 3003 for the third Hamiltonian, which is the DIIS record
  // above, so its sum goes to 3203.
  EXPECT_EQ(fock_type_record(3), 3203);
  RDNXNL(*job_, 3203, record, 1);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(record[x], fock_types[2][x], 1e-15);
  // Accumulation adds the stored sum.
  run.history.fock_accumulation = 1;
  // Label 2003 still holds the matrix of the first call and record 3203 its sum, so adding them
  // gives exactly twice the matrix.
  FUPDATJORKB(*job_, run, F, W);
  const std::vector<double> doubled = stored(2003, n);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(doubled[x], 2 * fock_types[2][x], 1e-14);
}

TEST_F(FockBuild, AMultiStepJobKeepsItsSecondHistoryAndTheOccupiedOrbitals) {
  // Step 2 of a multi-step job at the correction levels (kcor 2, jcor 5) that keep the history.
  constexpr int second = 4000 + 2;  // 4000 + 2 nham, nham = 1
  job_->zmatrix_state.step_counter = 2;
  ScfRun run;
  run.jk_levels.kcor = 2;
  run.jk_levels.jcor = 5;
  run.history.second_history_state = 3;
  const std::vector<double> C = random_matrix(n, n);
  store(6, n, C);
  const std::vector<double> J0 = random_symmetric(n), K0 = random_symmetric(n);
  store(1001, n, J0);
  store(1002, n, K0);
  store(2001, n, random_symmetric(n));
  std::vector<double> F(n * n), W(n * n), record(n * n);
  FUPDATJORKB(*job_, run, F, W);  // a full build starts the history
  EXPECT_EQ(run.history.second_history_started, 1);
  // The second history lies behind its base of 4002: J in record 4003, K in record 4004.
  RDNXNL(*job_, second + 2, record, 1);
  EXPECT_EQ(record, K0);
  const std::vector<double> occupied = stored(77, 2);
  // Matrices are stored by columns, so the first 2 n = 10 numbers of C are its first two orbitals.
  EXPECT_EQ(occupied, std::vector<double>(C.begin(), C.begin() + 2 * n));

  // An incremental build adds the second history's sums, and keeps them there.
  const std::vector<double> dJ = random_symmetric(n), dK = random_symmetric(n);
  store(1001, n, dJ);
  store(1002, n, dK);
  run.jk_levels.iupdat = 1;
  FUPDATJORKB(*job_, run, F, W);
  const std::vector<double> J = stored(1001, n);
  RDNXNL(*job_, second + 1, record, 1);
  for (int x = 0; x < n * n; ++x) {
    EXPECT_NEAR(J[x], J0[x] + dJ[x], 1e-15);
    EXPECT_EQ(record[x], J[x]);
  }
}

TEST_F(FockBuild, RemovedFunctionsTakeNoPartInTheIncrement) {
  // With a zero base, label 8 shows the increment alone.
  store(1000, n, std::vector<double>(n * n, 0.0));
  store(1001, n, random_symmetric(n));
  store(1002, n, random_symmetric(n));
  run_.jk_levels.iupdat = 1;
  job_->orthogonalisation_state.overlap_eigenvalues(2) = 1e-8;
  FOKUPDATE(*job_, run_);
  const std::vector<double> F = stored(8, n);
  for (int i = 0; i < n; ++i) {
    // The table of overlap eigenvalues counts from 1, so entry 2 is row and column 1 here. Both
    // must be exactly zero, not merely small.
    EXPECT_EQ(F[1 + n * i], 0.0);
    EXPECT_EQ(F[i + n * 1], 0.0);
  }
}

}  // namespace
}  // namespace torvex
