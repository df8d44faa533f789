#pragma once

// One program of oneelectron run on a job folder whose fort.50 was changed, and the judgement of
// how it ended. A run passes when the program ends with status 0 and saved only finite numbers, or
// with status 1, a message, and fort.50 byte for byte as it was. Anything else is a fault: another
// status, a signal, a hang, a sanitizer report (whose own exit status is 1), an index stopped by
// the checked build's bounds checks, or NaN saved.

#include <filesystem>
#include <string>

namespace torvex::fuzz {

/// Runs `program` (onee ... der2nda, solv, sole, dsolv through BIN/oneelectron; lmp2gda, lmp2gdb,
/// lmp2dip through BIN/lmp2gradient) in `folder`: writes its nextex, standard output to /dev/null
/// and standard error to the folder's file "stderr". The exit status, or -1 for a signal and -2
/// when it ran longer than `hang_seconds`.
int run_program(const std::string& bin, const std::filesystem::path& folder, const std::string& program,
                int hang_seconds);

/// What is wrong with a run that ended with `status` in `folder`, whose fort.50 was `state` before
/// it; empty when the run passes.
std::string judge_run(const std::filesystem::path& folder, const std::string& state, int status);

/// The bytes of a file (empty when it cannot be read).
std::string read_bytes(const std::filesystem::path& file);

}  // namespace torvex::fuzz
