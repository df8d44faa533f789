/*
 * Solves each reference molecule, moves the occupied orbitals and their energies into a job state
 * built from the same case, and compares the full one-electron Hessian with the stored one.
 */
#include <gtest/gtest.h>

#include "hessian_fixture.hpp"
#include "programs/hessian/der2nda.hpp"
#include "standin/reference_case.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using ReferenceHessianTest = testing::OutputTest;

// The one-electron Hessian of a reference case at its converged closed-shell density.
void expect_reference_hessian(const std::string& name) {
  const auto result = standin::testing::solve_case(name);
  ASSERT_TRUE(result.scf.converged);
  auto job = hessian_testing::case_job(name);
  const int nbf = job->sizes.nbf;
  // Two electrons share an orbital, so the ten electrons of water give five occupied orbitals.
  const int nocc = job->ham_shell_counts.electron_count / 2;
  job->orbital_counts.occupied = nocc;
  // The job state counts orbitals from 1, the solver's result from 0.
  for (int k = 0; k < nocc; ++k) job->orbital_energies.values(k + 1) = result.scf.orbital_energies[k];
  // The view covers just the first nocc columns and points into result, which must outlive the
  // call.
  const auto h = one_electron_hessian(*job, ConstMatrixView(result.scf.orbitals.data(), nbf, nocc));
  const auto expected = hessian_testing::read_case(name)["expected"]["one_electron_hessian"];
  const int n = 3 * job->sizes.natoms;
  // Stops here on a wrong size, before the loops index past the stored rows.
  ASSERT_EQ(static_cast<int>(expected.size()), n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) EXPECT_NEAR((*h)(i, j), expected[i][j].get<double>(), 5e-5) << i << ", " << j;
}

TEST_F(ReferenceHessianTest, Water) {
  expect_reference_hessian("water");
}

TEST_F(ReferenceHessianTest, Methane) {
  expect_reference_hessian("methane");
}

TEST_F(ReferenceHessianTest, Formaldehyde) {
  expect_reference_hessian("formaldehyde");
}

}  // namespace
}  // namespace torvex
