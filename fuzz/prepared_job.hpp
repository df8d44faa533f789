#pragma once

// The prepared water jobs that the state fuzzers and the sweep change one word at a time: made
// through torvex-job and the executables of a build, and read back as records of typed fields.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state_layout.hpp"

namespace torvex::fuzz {

/// Which job: `orbitals` is water in 6-31G** after onee and the core guess of the orbitals (the
/// state of the one-electron and derivative programs); `lmp2_inputs` is water in 6-31G** on the
/// coarse grid after onee, the orbitals and the LMP2 inputs (the state lmp2gda and lmp2dip start
/// from); `lmp2_first_pass` is that job after lmp2gda (the state lmp2gdb starts from).
enum class JobKind { orbitals, lmp2_inputs, lmp2_first_pass };

struct PreparedJob {
  std::filesystem::path folder;
  std::string state;  // the bytes of its fort.50
  std::vector<FileRecord> records;
  std::vector<StateRecord> layout;
};

/// Makes the job in `folder` (replacing what is there) with the executables in `bin`. An empty
/// message on success, else what failed.
std::string prepare_job(JobKind kind, const std::string& bin, const std::filesystem::path& folder,
                        PreparedJob& job);

/// The job a program starts from: the LMP2 inputs for lmp2gda and lmp2dip, the first pass for
/// lmp2gdb, the orbitals for every other program.
JobKind job_kind_of(std::string_view program);

}  // namespace torvex::fuzz
