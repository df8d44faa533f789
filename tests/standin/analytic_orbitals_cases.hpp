#pragma once

// A job made fully analytic (`torvex-job new --jk analytic`): the closed-shell SCF of `orbitals` with J and K
// from the package's exact integrals gives the reference energy of each case. The orthogonal basis and core
// Hamiltonian are the stand-in's own, as onee would store them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "job_folder.hpp"
#include "reference_case.hpp"
#include "standin/orbitals.hpp"

namespace torvex::standin {

class AnalyticOrbitals : public ScratchFolderTest<::testing::TestWithParam<std::string>> {};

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
      dir, [](JobState& job) { store_onee_handover(job, standin_core_hamiltonian(job)); }, true);
  ASSERT_EQ(solve_job_orbitals(dir.string(), OrbitalRequest{}), 0);
  with_job(
      dir,
      [&](JobState& job) {
        EXPECT_NEAR(job.scf_energies.term1, c["expected"]["rhf_energy"].get<double>(), 5e-6) << GetParam();
      },
      false);
}

}  // namespace torvex::standin
