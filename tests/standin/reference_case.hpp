/*
 * Loads named reference cases from JSON and turns them into the inputs and numbers that tests
 * compare. case_request maps a parsed case to a job request, and solve_case carries one case from
 * its file through job, basis and integrals to a closed-shell SCF result. The other helpers serve
 * comparisons with stored values.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"

namespace torvex::standin::testing {

/// The folder of the reference cases copied into the project.
inline std::string case_folder() {
  const char* source = std::getenv("TORVEX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/data/cases/";
}

// A missing or malformed file makes the parse throw, so a wrong case name ends the test here.
inline nlohmann::json read_case(const std::string& name) {
  std::ifstream in(case_folder() + name + ".json");
  return nlohmann::json::parse(in);
}

/// The job request of a reference case.
inline JobRequest case_request(const nlohmann::json& c) {
  JobRequest request;
  request.xyz_file = case_folder() + c["input"]["xyz"].get<std::string>();
  request.basis = c["input"]["basis"].get<std::string>();
  if (c["input"].contains("point_charges"))
    request.point_charge_file = case_folder() + c["input"]["point_charges"].get<std::string>();
  return request;
}

inline std::vector<double> eigenvalues(std::vector<double> A, int n) {
  return symmetric_eigen(A, n);
}

inline void expect_all_near(const std::vector<double>& got, const nlohmann::json& want, double tolerance) {
  // ASSERT_EQ returns from this helper alone: it keeps the loop from indexing past the end of
  // want, but the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i].get<double>(), tolerance) << "at " << i;
}

// Matrices and energy of one case, solved with the stand-in's integrals alone.
struct CaseResult {
  std::vector<double> S, T, H;
  double repulsion = 0;
  ScfResult scf;
  int nbf = 0;
  int orbitals = 0;
};

// H starts as the attraction matrix and has T added element by element, while T stays available on
// its own. Half the electron count is occupied, so 10 electrons fill 5 orbitals. Convergence is
// not tested here; callers read scf.converged.
inline CaseResult solve_case(const std::string& name) {
  auto c = read_case(name);
  BuiltJob job = build_job(case_request(c));
  const JobState& state = *job.state;
  CaseResult r;
  GaussianBasis basis = basis_of_job(state);
  r.nbf = basis.nbf;
  r.S = overlap_matrix(basis);
  r.T = kinetic_matrix(basis);
  auto charges = attracting_charges(state);
  r.H = attraction_matrix(basis, charges);
  for (std::size_t x = 0; x < r.H.size(); ++x) r.H[x] += r.T[x];
  r.repulsion = nuclear_repulsion(state);
  int columns = 0;
  std::vector<double> X =
      orthogonal_basis(basis, r.S, state.orbital_symmetry_tables.d_component_count, 1e-6, columns);
  r.orbitals = columns;
  ElectronRepulsion eri(basis);
  ScfInput in{.nbf = r.nbf,
              .columns = columns,
              .H = r.H,
              .X = X,
              .occupied = state.ham_shell_counts.electron_count / 2,
              .nuclear_repulsion = r.repulsion,
              .eri = &eri,
              .max_iterations = 100,
              .commutator_limit = 1e-9,
              .log = {}};
  r.scf = closed_shell_scf(in);
  return r;
}

}  // namespace torvex::standin::testing
