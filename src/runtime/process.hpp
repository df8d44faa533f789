#pragma once

#include <span>
#include <string>
#include <string_view>

namespace torvex {

/// One program of an executable: the leading characters of the `nextex` line that select it
/// (compared byte for byte on the length of `prefix`) and its program routine.
struct ProgramEntry {
  std::string_view prefix;
  void (*run)();
};

/// How an executable treats a `nextex` that cannot be opened or read.
enum class NextexFailure {
  layer_error,     // the record-file layer's own error end
  program_errors,  // OPERROR / RDERROR naming the file and "fortmain"
};

/// The job path: the text after the first "*PATH*" of the command line, every '*' a blank.
std::string get_path_argument(std::string_view command_line);

/// The process entry of both executables: takes the job path, runs FORTMAIN with the program
/// table and returns the exit status (0 normal stop, else the status of the failure).
int run_process(int argc, char** argv, std::span<const ProgramEntry> programs, NextexFailure mode);

}  // namespace torvex
