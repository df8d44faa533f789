#pragma once

// `torvex-job orbitals` runs its closed-shell iterations through the package's SCF routines; its
// energy must equal the stand-in's own solver on every reference case. The stand-in has no
// integrals of core potentials: on those cases the real onee runs first and both solvers take its
// orthogonal basis and core Hamiltonian.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/orbitals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {

class LibraryScfCases : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-library-scf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  /// Runs `body` on the job state inside the job folder, saving it afterwards when `save`.
  template <class Body>
  void with_job(const std::filesystem::path& dir, Body body, bool save) {
    std::filesystem::path home = std::filesystem::current_path();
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

TEST_P(LibraryScfCases, EnergyEqualsTheStandinSolver) {
  using namespace testing;
  const CaseResult own = solve_case(GetParam());
  ASSERT_TRUE(own.scf.converged);
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), case_request(read_case(GetParam())));
  // What onee hands over: X under label 1 and the core Hamiltonian under 17.
  with_job(
      dir,
      [&](JobState& job) {
        GaussianBasis basis = basis_of_job(job);
        auto S = overlap_matrix(basis);
        int columns = 0, n = job.sizes.nbf;
        auto X = orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
        X.resize(to_size(n * n), 0.0);
        std::vector<double> H = own.H;
        int rows = n, cols = n;
        WRSTRIP(job, rows, cols, 1, 0, X);
        WRSTRIP(job, rows, cols, 17, 0, H);
      },
      true);
  ASSERT_EQ(solve_job_orbitals(dir.string(), OrbitalRequest{.jk = "standin"}), 0);
  with_job(
      dir, [&](JobState& job) { EXPECT_NEAR(job.scf_energies.term1, own.scf.energy, 1e-9) << GetParam(); },
      false);
}

class LibraryScfAfterOnee : public LibraryScfCases {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LibraryScfAfterOnee);  // not among the heavy cases

TEST_P(LibraryScfAfterOnee, EnergyEqualsTheStandinSolverOnOneesMatrices) {
  using namespace testing;
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), case_request(read_case(GetParam())));
  const char* binaries = std::getenv("TORVEX_BINARY_DIR");
  ASSERT_NE(binaries, nullptr);
  std::ofstream(dir / "nextex") << "onee\n";
  const std::string onee = "cd '" + dir.string() + "' && '" + binaries + "/bin/oneelectron' '*PATH*" +
                           (dir / "job").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(onee.c_str()), 0);
  ScfResult own;
  with_job(
      dir,
      [&](JobState& job) {
        const int n = job.sizes.nbf;
        std::vector<double> X(to_size(n * n)), H(to_size(n * n)), used;
        RDSTRIP(job, n, n, 1, 0, X);
        RDSTRIP(job, n, n, 17, 0, H);
        int columns = 0;
        for (int k = 0; k < n; ++k) {
          const auto column = std::span(X).subspan(to_size(k * n), to_size(n));
          if (std::all_of(column.begin(), column.end(), [](double v) { return v == 0; })) continue;
          used.insert(used.end(), column.begin(), column.end());
          ++columns;
        }
        const ElectronRepulsion eri(basis_of_job(job));
        own = closed_shell_scf({.nbf = n,
                                .columns = columns,
                                .H = H,
                                .X = used,
                                .occupied = job.ham_shell_counts.electron_count / 2,
                                .nuclear_repulsion = nuclear_repulsion(job),
                                .eri = &eri,
                                .max_iterations = 100,
                                .commutator_limit = 1e-9,
                                .log = {}});
      },
      false);
  ASSERT_TRUE(own.converged);
  ASSERT_EQ(solve_job_orbitals(dir.string(), OrbitalRequest{.jk = "standin"}), 0);
  with_job(
      dir, [&](JobState& job) { EXPECT_NEAR(job.scf_energies.term1, own.energy, 1e-9) << GetParam(); },
      false);
}

}  // namespace torvex::standin
