#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "standin/job_input.hpp"

namespace torvex::standin {

namespace fs = std::filesystem;

/// Goes into DIR for the life of the object, as the package's programs run there.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& dir) : home_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingFolder() {
    std::error_code ignored;
    fs::current_path(home_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path home_;
};

/// Runs `body` with the output and log units (6 and 0) in a scratch folder; a fatal report of
/// the package's routines becomes an InputError that carries its message lines. The units in
/// `close_after` are closed afterwards. With `printed`, what the body printed on unit 6 is kept there.
template <class Body>
void with_captured_report(const std::string& what, Body body, std::initializer_list<int> close_after = {},
                          std::string* printed = nullptr) {
  fs::path folder = fs::temp_directory_path() / ("torvex-job-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string output = (folder / "out").string();
  open_unit(6, {.file = output, .status = FileStatus::replace});
  open_unit(0, {.file = (folder / "log").string(), .status = FileStatus::replace});
  auto restore = [&] {
    (void)try_close_unit(6);
    (void)try_close_unit(0);
    for (int u : close_after) (void)try_close_unit(u);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  try {
    body();
  } catch (const ProcessExit&) {
    (void)try_close_unit(6);
    std::ifstream in(output);
    std::string line, message;
    bool inside = false;
    while (std::getline(in, line)) {
      if (line.find("ERROR: fatal error") != std::string::npos) {
        inside = true;
        continue;
      }
      if (line.find("-----") != std::string::npos) break;
      auto first = line.find_first_not_of(' ');
      if (!inside || first == std::string::npos) continue;
      if (!message.empty()) message += ' ';
      message += line.substr(first, line.find_last_not_of(' ') - first + 1);
    }
    restore();
    throw InputError(what + ": " + (message.empty() ? "the run stopped" : message));
  } catch (...) {
    restore();
    throw;
  }
  if (printed != nullptr) {
    (void)try_close_unit(6);
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    *printed = text.str();
  }
  restore();
}

}  // namespace torvex::standin
