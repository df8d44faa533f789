#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"
#include "storage/strip_store.hpp"
#include "support/files.hpp"

namespace torvex::testing {

/// Each test runs in a fresh folder of its own, where unit 6 (the printed output) binds to fort.6;
/// `printed()` returns what the test has printed so far.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A unit that an earlier test of the same binary left open (the log of a fatal path taken
    // outside this fixture) would go on writing to that test's folder.
    close_all_units();
    home_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
    forget_memory_strips();
    MEMINIT(MemorySettings{});
    job_ = make_job_state();
  }

  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
  }

  static std::string read_file(const std::filesystem::path& path) {
    return ::torvex::testing::read_file(path);
  }
  static void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  /// A file of the project's source tree.
  static std::filesystem::path source_file(const std::string& relative) {
    const char* root = std::getenv("TORVEX_SOURCE_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / relative;
  }

  /// Everything printed on unit 6 so far (the unit is closed, and reopens for appending).
  std::string printed() {
    close_unit(6);
    std::string text = read_file("fort.6");
    std::filesystem::remove("fort.6");
    return text;
  }

  /// Runs `body`, which must end the run with status 1, and returns what it printed.
  template <class Body>
  std::string fatal_output(Body&& body) {
    int status = -1;
    try {
      body();
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 1);
    close_all_units();
    return printed();
  }

  std::filesystem::path home_;
  std::filesystem::path folder_;
  std::unique_ptr<JobState> job_;
};

}  // namespace torvex::testing
