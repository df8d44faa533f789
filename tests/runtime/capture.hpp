#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "support/files.hpp"

namespace torvex::testing {

/// A fresh working folder for one test; the previous one is restored afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-runtime-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~TemporaryFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

/// The output (unit 6) and the log (unit 0) on files of a temporary folder, read back as lines.
class CapturedOutput {
 public:
  CapturedOutput() {
    SETIONUM();
    OpenOptions output;
    output.file = (folder_.path() / "output.txt").string();
    open_unit(6, output);
    OpenOptions log;
    log.file = (folder_.path() / "log.txt").string();
    open_unit(0, log);
  }
  ~CapturedOutput() { close_all_units(); }

  std::vector<std::string> output() { return lines_of(closed_file(6, "output.txt")); }
  std::vector<std::string> log() { return lines_of(closed_file(0, "log.txt")); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  std::string closed_file(int number, const char* name) {
    close_unit(number);
    return read_file(folder_.path() / name);
  }

  TemporaryFolder folder_;
};

/// Clock and memory settings back to their defaults around a test.
struct QuietSettings {
  QuietSettings() {
    clock_settings().timing_print_level = 0;
    *clock_settings().totals = {};
    MEMINIT({});
  }
  ~QuietSettings() {
    clock_settings().timing_print_level = 0;
    MEMINIT({});
  }
};

}  // namespace torvex::testing
