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

/// The job path: the text after the first "*PATH*" of the command line, every '*' a blank; empty
/// without the marker. Any length; blanks after the marker stay.
std::string get_path_argument(std::string_view command_line);

/// Opens the log (`path` without trailing blanks, then ".txt") and the output "out", both
/// appended to; a failure is reported on the console and ends the process with status 1.
void STDIO(std::string_view path);

/// The program whose prefix the first characters of `program_name` match, first match in table
/// order; null when none does.
const ProgramEntry* find_program(std::string_view program_name, std::span<const ProgramEntry> programs);

/// The process entry of both executables (FORTMAIN, which `main` calls): takes the job path, sets the
/// standard units, opens the log and the output, reads the program name from `nextex`, runs that program and
/// stops. Returns the exit status (0 normal stop, else the status of the failure).
int run_process(int argc, char** argv, std::span<const ProgramEntry> programs, NextexFailure mode);

}  // namespace torvex
