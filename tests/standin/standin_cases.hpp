#pragma once

#include "reference_case.hpp"

namespace torvex::standin {

// The other cases without core potentials: the point charges, d and f shells, the 5d sets.
/// The reference cases without core potentials, solved with the stand-in's integrals alone: the
/// matrices over Cartesian functions and the energy in the functions the set uses.
class StandinCases : public ::testing::TestWithParam<std::string> {};

TEST_P(StandinCases, MatricesAndEnergyMatchTheReference) {
  using namespace testing;
  auto c = read_case(GetParam())["expected"];
  CaseResult r = solve_case(GetParam());
  ASSERT_EQ(r.nbf, c["cartesian_functions"].get<int>());
  EXPECT_EQ(r.orbitals, c["orbitals"].get<int>());
  expect_all_near(eigenvalues(r.S, r.nbf), c["overlap_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(r.T, r.nbf), c["kinetic_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(r.H, r.nbf), c["core_hamiltonian_eigenvalues"], 5e-6);
  EXPECT_NEAR(r.repulsion, c["nuclear_repulsion"].get<double>(), 1e-9);
  ASSERT_TRUE(r.scf.converged) << r.scf.iterations;
  EXPECT_NEAR(r.scf.energy, c["rhf_energy"].get<double>(), 5e-6);
}

}  // namespace torvex::standin
