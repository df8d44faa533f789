#pragma once

// An LMP2 job run end to end: built by the job stand-in, its programs run through torvex-job and
// the real executables, read back through the storage layer.

#include <array>
#include <string>
#include <vector>

#include "programs/program_job.hpp"

namespace torvex::testing {

/// torvex-job with `arguments` (already quoted where needed); its output goes to DIR/torvex-job.out.
inline int torvex_job(const JobFolder& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.path().string() + "' && '" + binary_dir() +
                              "/bin/torvex-job' " + arguments + " >torvex-job.out 2>&1";
  return exit_status(command);
}

/// `torvex-job run DIR programs...`.
inline int run_programs(const JobFolder& folder, const std::string& programs) {
  return torvex_job(folder, "run . " + programs);
}

/// `request` as a fully analytic job: every J/K build, the LMP2 programs' too, from the exact
/// analytic integrals.
inline standin::JobRequest fully_analytic(standin::JobRequest request) {
  request.jk = "analytic";
  return request;
}

/// A job of `request` after onee and orbitals (with `orbital_options`, e.g. "--jk grid").
inline void solved_job(const JobFolder& folder, const standin::JobRequest& request,
                       const std::vector<std::string>& settings = {},
                       const std::string& orbital_options = "") {
  make_job(folder, request, settings);
  ASSERT_EQ(run_programs(folder, "onee"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "orbitals . " + orbital_options), 0)
      << read_file(folder.path() / "torvex-job.out");
}

/// Water in STO-3G, fully analytic, solved, with the LMP2 inputs of `amplitudes`.
inline void small_lmp2_job(const JobFolder& folder, const std::string& amplitudes = "mp2") {
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  solved_job(folder, fully_analytic(request));
  ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes " + amplitudes), 0)
      << read_file(folder.path() / "torvex-job.out");
}

inline std::array<double, 3> dipole_of(const JobState& job) {
  return {job.dipole_results.moments(1, 2), job.dipole_results.moments(2, 2),
          job.dipole_results.moments(3, 2)};
}

}  // namespace torvex::testing
