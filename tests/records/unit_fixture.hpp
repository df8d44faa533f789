/*
 * Puts a test into a scratch directory named after the process id, suite and test, so that files
 * opened by relative name land there and parallel runs do not collide. SetUp empties and enters
 * it; TearDown closes the units first, then undoes this.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "support/files.hpp"

namespace torvex::testing {

/// Runs each test in a fresh directory of its own and closes every unit afterwards.
class UnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The leading :: matters, since plain UnitTest would name this fixture class here.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ =
        std::filesystem::temp_directory_path() /
        ("torvex-records-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    close_all_units();
    // The process steps out before the directory it was working in is removed.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static std::string contents(const std::string& path) { return testing::read_file(path); }
  static void put_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

}  // namespace torvex::testing
