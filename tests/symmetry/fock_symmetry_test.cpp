// The projection of incremental J and K onto the canonical orbitals that survive.

#include <gtest/gtest.h>

#include "support/strip_store_job.hpp"
#include "symmetry/fock_symmetry.hpp"

namespace torvex {
namespace {

// Two functions, the first of which has a small overlap eigenvalue: the projector keeps the second.
class IncrementalProjection : public testing::StripStoreJob {
 protected:
  void SetUp() override {
    StripStoreJob::SetUp();
    prepare(2);
    JobState& job = *job_;
    job.sizes.density_count = 1;
    job.fock_counts.jk_label_base = 30;
    job.fock_counts.diis_label_base = 40;
    job.keycut_settings[KeycutSetting::small_eigenvalue_update] = 1e-6;
    job.orthogonalisation_state.overlap_eigenvalues(1) = 1e-9;
    job.orthogonalisation_state.overlap_eigenvalues(2) = 1.0;
    const std::vector<double> identity{1, 0, 0, 1};
    store(2, 2, identity);  // S
    store(3, 2, identity);  // X^T
    store(31, 2, jk_);
    store(32, 2, jk_);
    store(41, 2, jk_);
  }
  const std::vector<double> jk_{2.0, 0.5, 0.5, 3.0};
};

// The stored J and K are projected only for an incremental build (iupdat 1), whatever the job's
// no-update word says; the Fock update follows the SCF run's flag alone.
TEST_F(IncrementalProjection, JAndKOnlyForIncrementalBuilds) {
  const std::vector<double> projected{0, 0, 0, 3.0};
  job_->jk_mode.noupdat = 1;
  CANPROJORKB(*job_, 0, false);
  EXPECT_EQ(stored(31, 2), jk_);
  EXPECT_EQ(stored(41, 2), jk_);
  CANPROJORKB(*job_, 0, true);
  EXPECT_EQ(stored(31, 2), jk_);
  EXPECT_EQ(stored(41, 2), projected);
  job_->jk_mode.noupdat = 0;
  CANPROJORKB(*job_, 1, false);
  EXPECT_EQ(stored(31, 2), projected);
  EXPECT_EQ(stored(32, 2), projected);
}

}  // namespace
}  // namespace torvex
