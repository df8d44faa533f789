/*
 * Finds and parses the JSON reference cases and builds a job state from one, so that the Hessian
 * tests take geometry, basis and expected numbers from the same place.
 */
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/work_array.hpp"
#include "standin/job_builder.hpp"
#include "state/job_state.hpp"
#include "support/fixed_density_energy.hpp"

namespace torvex::hessian_testing {

inline std::string case_folder() {
  // Without the variable the path is relative to the working directory, so the tests must then
  // start from the source root.
  const char* source = std::getenv("TORVEX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/data/cases/";
}

// A missing file reaches the parser as an empty stream, on which parse throws.
inline nlohmann::json read_case(const std::string& name) {
  std::ifstream in(case_folder() + name + ".json");
  return nlohmann::json::parse(in);
}

/// The job state of a reference case (geometry and basis only).
inline std::unique_ptr<JobState> case_job(const std::string& name) {
  const nlohmann::json c = read_case(name);
  standin::JobRequest request;
  request.xyz_file = case_folder() + c["input"]["xyz"].get<std::string>();
  request.basis = c["input"]["basis"].get<std::string>();
  return std::move(standin::build_job(request).state);
}

using fixture::densities;
using fixture::EnergyTerms;
using fixture::ExactEnergy;
using fixture::FixedDensities;
using fixture::made_up_orbitals;

}  // namespace torvex::hessian_testing
