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

#include "job_folder.hpp"
#include "reference_case.hpp"
#include "standin/orbitals.hpp"

namespace torvex::standin {

class LibraryScfCases : public ScratchFolderTest<::testing::TestWithParam<std::string>> {};

TEST_P(LibraryScfCases, EnergyEqualsTheStandinSolver) {
  using namespace testing;
  const CaseResult own = solve_case(GetParam());
  ASSERT_TRUE(own.scf.converged);
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), case_request(read_case(GetParam())));
  // What onee hands over: X under label 1 and the core Hamiltonian under 17.
  with_job(
      dir, [&](JobState& job) { store_onee_handover(job, own.H); }, true);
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
        RDSTRIP(job, n, n, strip::orthogonal_basis, 0, X);
        RDSTRIP(job, n, n, strip::core_hamiltonian, 0, H);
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
