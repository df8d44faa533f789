#pragma once

// The scratch folder of a stand-in test and the job state of a job folder inside it, read there
// and saved back as the programs do.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "standin/gaussian_integrals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/standin_orthogonal_basis.hpp"

namespace torvex::standin {

/// A test with a fresh scratch folder of its own (`folder_`), removed when the test ends.
template <class Base = ::testing::Test>
class ScratchFolderTest : public Base {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-standin-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

/// Runs `body` on the job state of the job folder `dir`, inside it, and saves the state afterwards
/// when `save`. The units the body may have opened are closed again.
template <class Body>
void with_job(const std::filesystem::path& dir, Body body, bool save = false) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
  auto job = make_job_state();
  READIT(*job);
  INITIO(work_file_sizes(*job));
  body(*job);
  if (save) SAVEIT(*job);
  for (int u : {50, 81, 82, 69, 71, 72, 61}) (void)try_close_unit(u);
  std::filesystem::current_path(home);
}

/// The stand-in's core Hamiltonian of the job: T plus the attraction of the nuclei and charges.
inline std::vector<double> standin_core_hamiltonian(const JobState& job) {
  const GaussianBasis basis = basis_of_job(job);
  std::vector<double> H = kinetic_matrix(basis);
  const std::vector<double> V = attraction_matrix(basis, attracting_charges(job));
  for (std::size_t x = 0; x < H.size(); ++x) H[x] += V[x];
  return H;
}

/// What onee hands over, imitated: the stand-in's orthogonal basis and the core Hamiltonian H.
inline void store_onee_handover(JobState& job, std::vector<double> H) {
  const std::vector<double> X = torvex::testing::standin_orthogonal_basis(job);
  int rows = job.sizes.nbf, columns = job.sizes.nbf;
  WRSTRIP(job, rows, columns, strip::orthogonal_basis, 0, X);
  WRSTRIP(job, rows, columns, strip::core_hamiltonian, 0, H);
}

}  // namespace torvex::standin
