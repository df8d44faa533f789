#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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

namespace torvex::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Each test runs in a fresh folder of its own, where the units bind to their default files.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-storage-XXXXXX").string();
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
    return read_file("fort.6");
  }

  std::filesystem::path home_;
  std::filesystem::path folder_;
  std::unique_ptr<JobState> job_;
};

}  // namespace torvex::testing
