#pragma once

// The job state of a job folder as a program sees it, for the program tests that work on it
// between runs of the real executables.

#include <filesystem>
#include <functional>

#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::testing {

/// Runs `body` inside the job folder `dir` on its job state, with the output on unit 6 (test.out),
/// fresh memory strips and work arrays, and the work files open; saves the state afterwards when
/// `save`, then closes every unit.
inline void with_program_state(const std::filesystem::path& dir, const std::function<void(JobState&)>& body,
                               bool save = false) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  open_unit(6, {.file = "test.out", .status = FileStatus::replace});
  open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
  forget_memory_strips();
  MEMINIT(MemorySettings{});
  auto job = make_job_state();
  READIT(*job);
  INITIO(work_file_sizes(*job));
  body(*job);
  if (save) SAVEIT(*job);
  close_all_units();
  std::filesystem::current_path(home);
}

}  // namespace torvex::testing
