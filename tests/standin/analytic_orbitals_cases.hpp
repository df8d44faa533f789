#pragma once

// A job made fully analytic (`torvex-job new --jk analytic`): the closed-shell SCF of `orbitals` with J and K
// from the package's exact integrals gives the reference energy of each case. The orthogonal basis and core
// Hamiltonian are the stand-in's own, as onee would store them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/orbitals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {

class AnalyticOrbitals : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-analytic-scf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  template <class Body>
  void with_job(const std::filesystem::path& dir, Body body, bool save) {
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

  std::filesystem::path folder_;
};

TEST_P(AnalyticOrbitals, ReferenceEnergyFromTheExactIntegrals) {
  using namespace testing;
  // "case:group" runs the case with that point group: the skeletons folded give the same energy.
  const std::string param = GetParam();
  const std::size_t colon = param.find(':');
  const nlohmann::json c = read_case(param.substr(0, colon));
  const std::filesystem::path dir = folder_ / "job";
  JobRequest request = case_request(c);
  if (colon != std::string::npos) request.symmetry = param.substr(colon + 1);
  request.jk = "analytic";  // the job's own mode then chooses the exact integrals
  create_job(dir.string(), request);
  with_job(
      dir,
      [&](JobState& job) {
        const GaussianBasis basis = basis_of_job(job);
        const std::vector<double> S = overlap_matrix(basis);
        std::vector<double> H = kinetic_matrix(basis);
        const std::vector<double> V = attraction_matrix(basis, attracting_charges(job));
        for (std::size_t x = 0; x < H.size(); ++x) H[x] += V[x];
        int columns = 0, n = job.sizes.nbf;
        std::vector<double> X =
            orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
        X.resize(to_size(n * n), 0.0);
        int rows = n, cols = n;
        WRSTRIP(job, rows, cols, 1, 0, X);
        WRSTRIP(job, rows, cols, 17, 0, H);
      },
      true);
  ASSERT_EQ(solve_job_orbitals(dir.string(), OrbitalRequest{}), 0);
  with_job(
      dir,
      [&](JobState& job) {
        EXPECT_NEAR(job.scf_energies.term1, c["expected"]["rhf_energy"].get<double>(), 5e-6) << GetParam();
      },
      false);
}

}  // namespace torvex::standin
