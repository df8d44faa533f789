#include "runtime/process.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr std::string_view path_marker = "*PATH*";
constexpr std::size_t program_name_length = 10;
constexpr int nextex_unit = 70;
constexpr std::size_t max_nextex_line = 4096;

std::string joined_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    if (argv[i] != nullptr) line += argv[i];
  }
  return line;
}

// The first ten characters of the line, blank-padded.
std::string program_name_of(std::string line) {
  line.resize(program_name_length, ' ');
  return line;
}

/// Whether nextex is a plain file whose first line ends within `max_nextex_line` characters: the
/// unit reads a record whole, and a line without end (a link to /dev/zero) has no bound.
bool nextex_line_is_bounded() {
  std::error_code error;
  // A missing file or a folder is left to the open, which reports it.
  if (!std::filesystem::exists("nextex", error) || std::filesystem::is_directory("nextex", error))
    return true;
  if (!std::filesystem::is_regular_file("nextex", error)) return false;
  std::ifstream in("nextex", std::ios::binary);
  std::array<char, max_nextex_line + 1> head{};
  in.read(head.data(), head.size());
  const auto read = static_cast<std::size_t>(in.gcount());
  return read < head.size() || std::find(head.begin(), head.end(), '\n') != head.end();
}

std::string read_program_name(NextexFailure mode) {
  OpenOptions options;
  options.file = "nextex";
  options.status = FileStatus::old;  // a missing nextex is an error, not a new empty file
  if (!nextex_line_is_bounded()) {
    if (mode == NextexFailure::layer_error)
      record_file_failure(nextex_unit, "nextex", "not a plain file with a program name on its first line");
    RDERROR(nextex_unit, "fortmain");
  }
  std::string line;
  if (mode == NextexFailure::layer_error) {
    open_unit(nextex_unit, options);
    unit(nextex_unit).rewind();
    unit(nextex_unit).read("(A)", line);
  } else {
    if (!try_open_unit(nextex_unit, options).ok()) OPERROR("nextex", "fortmain");
    unit(nextex_unit).rewind();
    if (!unit(nextex_unit).try_read("(A)", line).ok()) RDERROR(nextex_unit, "fortmain");
  }
  close_unit(nextex_unit);
  return program_name_of(std::move(line));
}

// Closes every unit as the process ends; a failure there (a full disk) has been reported by the
// record-file layer and turns the status into its own.
int stop(int status) {
  try {
    close_all_units();
  } catch (const ProcessExit& exit) {
    return exit.status != 0 ? exit.status : 1;
  }
  return status;
}

// Anything thrown other than the process end itself is still a fatal error of the job.
int unexpected_failure(std::string_view what) {
  try {
    fatal(" internal error: ", what);
  } catch (const ProcessExit& exit) {
    return exit.status;
  } catch (...) {
  }
  return 1;
}

}  // namespace

std::string get_path_argument(std::string_view command_line) {
  const auto marker = command_line.find(path_marker);
  if (marker == std::string_view::npos) return {};
  std::string path(command_line.substr(marker + path_marker.size()));
  for (char& c : path) {
    if (c == '*') c = ' ';
  }
  return path;
}

void STDIO(std::string_view path) {
  const auto last = path.find_last_not_of(' ');
  const std::string_view used =
      last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
  StandardUnits& units = standard_units();

  OpenOptions log;
  log.file = std::string(used) + ".txt";
  log.position = FilePosition::append;
  if (!try_open_unit(units.log, log).ok()) {
    console().list("** UNABLE TO OPEN LOG FILE **");
    exit_with_report(1);
  }
  OpenOptions output;
  output.file = "out";
  output.position = FilePosition::append;
  if (!try_open_unit(units.output, output).ok()) {
    console().list("** UNABLE TO OPEN OUTPUT FILE **");
    exit_with_report(1);
  }
  units.output2 = units.output;
}

const ProgramEntry* find_program(std::string_view program_name, std::span<const ProgramEntry> programs) {
  for (const ProgramEntry& entry : programs) {
    if (program_name.substr(0, entry.prefix.size()) == entry.prefix) return &entry;
  }
  return nullptr;
}

int run_process(int argc, char** argv, std::span<const ProgramEntry> programs, NextexFailure mode) {
  // Under a file-size limit a write beyond it then fails (EFBIG) instead of ending the process:
  // the record-file layer reports it, and a part-written job state is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  try {
    const std::string path = get_path_argument(joined_command_line(argc, argv));
    SETIONUM();
    STDIO(path);
    const std::string program_name = read_program_name(mode);
    if (const ProgramEntry* program = find_program(program_name, programs)) program->run();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  } catch (const std::bad_alloc&) {
    status = unexpected_failure("out of memory");
  } catch (const std::exception& error) {
    status = unexpected_failure(error.what());
  }
  return stop(status);
}

}  // namespace torvex
