/*
 * Checks the runflags file through which one program hands its options, times and counters to the
 * next. SetUp fills the job state with known values, NEXTUP writes them out, and read_back reads
 * them again in the order of the driver's statements, so a change to the order or length of a list
 * must be made on both sides. Other tests cover the computed words, the hand-off lines on unit 70
 * and the fatal paths.
 */
#include "storage/run_flags.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

class RunFlagsTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.io_units = {.log_unit = 0, .iout = 6, .iout2 = 6};
    job.timing_totals.time_1 = 0.1;
    // Neither 0.1 nor 1/3 is exact in binary, so comparing them for equality later shows whether
    // enough digits were written.
    job.timing_totals.time_2 = 1.0 / 3.0;
    job.job_flags.solvation_method = 41;
    job.run_switches.word1 = 51;
    job.energy_weights.count = 7;
    job.zmatrix_state.reported_137_8 = 137;
    job.timing_totals.word1 = 36;
    job.zmatrix_state.reported_114_1 = 114;
    job.zero_integrals_mode = 1;
    for (std::size_t k = 1; k <= 500; ++k) {
      // The signs alternate and the sizes are small: entry 1 is -1.0e-7, entry 2 about +1.41e-7.
      // This exercises signs and exponents in the text form.
      job.real_options(k) = std::sqrt(static_cast<double>(k)) * 1.0e-7 * (k % 2 == 0 ? 1 : -1);
      job.int_options(k) = static_cast<std::int32_t>(k) - 250;
      job.print_levels(k) = static_cast<std::int32_t>(3 * k);
    }
  }

  // One member for each list of values; the lengths must match the item counts NEXTUP writes, or
  // later lists would be read from the wrong place.
  struct Flags {
    std::vector<std::int32_t> units = std::vector<std::int32_t>(3);
    std::vector<double> times = std::vector<double>(2);
    std::int32_t n = 0;
    std::vector<std::int32_t> first = std::vector<std::int32_t>(6);
    std::vector<std::int32_t> second = std::vector<std::int32_t>(34);
    std::vector<double> reals = std::vector<double>(500);
    std::vector<std::int32_t> ints = std::vector<std::int32_t>(500);
    std::vector<std::int32_t> prints = std::vector<std::int32_t>(500);
  };

  /// Reads runflags back as the job driver does, statement by statement.
  static Flags read_back() {
    // Closing everything first makes the reads start from the file as it was left on disk.
    close_all_units();
    OpenOptions options;
    options.file = "runflags";
    open_unit(22, options);
    Flags f;
    Unit& u = unit(22);
    u.read_list(f.units);
    u.read_list(f.times);
    u.read_list(f.n);
    u.read_list(f.first);
    u.read_list(f.second);
    // The three tables form a single list and are read in one statement.
    u.read_list(f.reals, f.ints, f.prints);
    close_unit(22);
    return f;
  }
};

using testing::lines_of;

TEST_F(RunFlagsTest, DriverReadsEveryValueBackExactly) {
  NEXTUP(*job_, -1);
  Flags f = read_back();
  EXPECT_EQ(f.units, (std::vector<std::int32_t>{6, 6, 0}));
  EXPECT_EQ(f.times[0], 0.1);
  EXPECT_EQ(f.times[1], 1.0 / 3.0);
  EXPECT_EQ(f.n, -1);
  EXPECT_EQ(f.first, (std::vector<std::int32_t>{41, 51, 0, 0, 7, 137}));
  EXPECT_EQ(f.second[0], 36);
  EXPECT_EQ(f.second[21], 1);  // zero-integrals mode
  EXPECT_EQ(f.second[33], 114);
  for (std::size_t k = 0; k < 500; ++k) {
    // ASSERT stops at the first mismatch, where EXPECT could report up to 500 for each table.
    ASSERT_EQ(f.reals[k], job_->real_options(k + 1)) << k;
    ASSERT_EQ(f.ints[k], job_->int_options(k + 1)) << k;
    ASSERT_EQ(f.prints[k], job_->print_levels(k + 1)) << k;
  }
  // Statements 1 to 3 are one line each; nothing went to unit 70.
  std::vector<std::string> lines = lines_of(read_file("runflags"));
  ASSERT_GE(lines.size(), 3u);
  ASSERT_GE(lines.size(), 4u);
  // After one leading blank, integers take 12 columns and reals 25, so these comparisons fix the
  // layout as well as the values.
  EXPECT_EQ(lines[0], "            6           6           0");
  EXPECT_EQ(lines[1], "   1.0000000000000001E-001  3.3333333333333331E-001");
  EXPECT_EQ(lines[2], "           -1");
  EXPECT_EQ(lines[3], "           41          51           0           0           7         137");
  EXPECT_FALSE(std::filesystem::exists("fort.70"));
}

TEST_F(RunFlagsTest, ComputedFlags) {
  JobState& job = *job_;
  // 5.7 counts the pairs flagged 1 among the first npairs; 5.31 any non-zero grid block.
  job.orbital_sets.list4(1) = 1;
  job.orbital_sets.list4(2) = 2;
  job.orbital_sets.list4(3) = 1;
  job.orbital_sets.list4(4) = 1;
  job.gvb_counts.npairs = 3;
  job.grid_block_lists.list1(10) = -4;
  job.carried.tested_26_2 = 1;
  job.keyword_table.keyword_flags(26) = 0;
  RunFlagWords words = run_flag_words(job);
  // Entries 1 and 3 of list4 hold 1, entry 2 holds 2, and entry 4 lies beyond npairs = 3, which
  // gives 2. The label 5.7 counts from one, so it is index 6 here.
  EXPECT_EQ(words.second[6], 2);
  EXPECT_EQ(words.second[15], 1);
  EXPECT_EQ(words.second[25], 0);
  EXPECT_EQ(words.second[30], 1);

  // A negative npairs must count as no pairs. All four words checked change value in this second
  // pass, so a constant could not satisfy both.
  job.gvb_counts.npairs = -2;
  job.grid_block_lists.list1(10) = 0;
  job.carried.tested_26_2 = 0;
  job.keyword_table.keyword_flags(26) = 3;
  words = run_flag_words(job);
  EXPECT_EQ(words.second[6], 0);
  EXPECT_EQ(words.second[15], 0);
  EXPECT_EQ(words.second[25], 1);
  EXPECT_EQ(words.second[30], 0);
}

TEST_F(RunFlagsTest, HandOffLinesGoToUnit70AsWholeLines) {
  job_->handoff.line_count = 3;
  job_->handoff.lines[0].assign("first line");
  job_->handoff.lines[1].assign("");
  job_->handoff.lines[2].assign(std::string(80, 'x'));
  // Lies beyond line_count = 3 and must not reach the file.
  job_->handoff.lines[3].assign("not passed on");
  NEXTUP(*job_, 0);
  Flags f = read_back();
  EXPECT_EQ(f.second[20], 3);
  // Each line is padded with blanks to 80 characters: 10 of text plus 70 blanks for the first, 80
  // blanks for the empty one.
  std::string expected =
      "first line" + std::string(70, ' ') + "\n" + std::string(80, ' ') + "\n" + std::string(80, 'x') + "\n";
  EXPECT_EQ(read_file("fort.70"), expected);
}

TEST_F(RunFlagsTest, SecondProgramReplacesTheFile) {
  NEXTUP(*job_, 5);
  close_all_units();
  job_->timing_totals.time_1 = 2.5;
  NEXTUP(*job_, 0);
  Flags f = read_back();
  EXPECT_EQ(f.n, 0);
  EXPECT_EQ(f.times[0], 2.5);
  std::vector<std::string> lines = lines_of(read_file("runflags"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "            0");
}

TEST_F(RunFlagsTest, CountsBeyondTheirTablesAreFatal) {
  job_->handoff.line_count = 101;
  std::string printed = fatal_output([&] { NEXTUP(*job_, 0); });
  EXPECT_NE(printed.find("hand-off lines"), std::string::npos) << printed;
  // The count is checked before the file is created, so a refused hand-off leaves no partial
  // runflags behind.
  EXPECT_FALSE(std::filesystem::exists("runflags"));
}

TEST_F(RunFlagsTest, UnopenableRunflagsEndsThroughTheOpenReport) {
  // A folder of the same name makes the open fail without depending on file permissions.
  std::filesystem::create_directory("runflags");
  std::string printed = fatal_output([&] { NEXTUP(*job_, 0); });
  EXPECT_NE(printed.find("Error opening file runflags"), std::string::npos) << printed;
  EXPECT_NE(printed.find("nextup"), std::string::npos) << printed;
}

}  // namespace
}  // namespace torvex
