#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::standin {

/// Which executable runs a program, and the name it reads from `nextex`.
struct ProgramTarget {
  std::string_view executable;
  std::string_view nextex;
};

/// The programs of the two executables: onee, solv, sole, dsolv, der1a, der2a, der2nda
/// (oneelectron) and lmp2gda, lmp2gdb, lmp2dip (lmp2gradient); nothing for another name.
const ProgramTarget* find_program_target(const std::string& program);

/// `torvex-job run`: for each program in turn writes DIR/nextex and starts the executable that
/// lies beside `self` in DIR, without a shell; before each program of lmp2gradient it writes the
/// job's fit sets again (`refresh_fit_sets`). Stops at the first program that fails, shows its
/// reason for exit from DIR/out on standard error and returns its status; 0 when all succeed.
/// An unknown program name is refused before anything runs.
int run_programs(const std::string& self, const std::string& dir, const std::vector<std::string>& programs);

/// Runs `step` on the job in DIR and, when it fails (a status other than 0, or an error thrown),
/// puts the job back as it was: its files (fort.N, the hand-off, solver and output files) restored
/// from a copy taken before, those the step made removed; other files of the folder are left as
/// they are. The copy lies in DIR/.torvex-job-kept while the step runs.
int keeping_folder_on_failure(const std::string& dir, const std::function<int()>& step);

}  // namespace torvex::standin
