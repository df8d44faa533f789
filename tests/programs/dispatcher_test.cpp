#include <gtest/gtest.h>

#include "programs/program_job.hpp"

namespace torvex::testing {
namespace {

bool ran(const JobFolder& folder, const std::string& program) {
  return folder.output().find(" start of program " + program + "\n") != std::string::npos;
}

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override { make_job(folder, case_request(read_case("water")), {"print:2=1"}); }
  JobFolder folder;
};

struct NameCase {
  std::string nextex;
  std::string runs;  // empty: nothing runs
};

class DispatcherNames : public Dispatcher, public ::testing::WithParamInterface<NameCase> {};

// The first ten characters of the first line, compared byte for byte on each key's length.
TEST_P(DispatcherNames, RunsTheProgramWhoseKeyBeginsTheName) {
  const NameCase& c = GetParam();
  ASSERT_EQ(folder.run_named(c.nextex), 0) << folder.output();
  for (const std::string program : {"onee", "der1a", "der2a", "der2nda", "solv", "sole", "dsolv"})
    EXPECT_EQ(ran(folder, program), program == c.runs) << program << " for " << c.nextex;
  if (c.runs.empty()) {
    EXPECT_FALSE(fs::exists(folder.path() / "runflags"));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DispatcherNames,
                         ::testing::Values(NameCase{"onee\n", "onee"}, NameCase{"oneelectron\n", "onee"},
                                           NameCase{"ONEE\n", ""}, NameCase{" onee\n", ""},
                                           NameCase{"der2nd\n", ""}, NameCase{"xxxxxxxxxxonee\n", ""},
                                           NameCase{"nothing\nonee\n", ""}, NameCase{"onee", "onee"}));

// The frame around the work: start and end lines, one blank line after the end line, the log
// line, NEXTUP's word 0 and the saved state.
TEST_F(Dispatcher, ProgramFrameWritesItsLinesRunFlagsAndState) {
  ASSERT_EQ(folder.run("onee"), 0);
  const std::string out = folder.output();
  EXPECT_NE(out.find("   \n  start of program onee\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  end of program onee\n   \n"), std::string::npos) << out;
  EXPECT_EQ(out.find("  end of program onee\n   \n   \n"), std::string::npos) << out;
  EXPECT_NE(folder.log().find("onee (1-electron integrals) done.\n"), std::string::npos) << folder.log();
  std::istringstream flags(read_file(folder.path() / "runflags"));
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(flags, line);
  EXPECT_EQ(std::stoi(line), 0);
  EXPECT_EQ(stored_state(folder.path())->strips.indnxn(2) >= 0, true);
}

TEST_F(Dispatcher, NoLogLineWithoutProgressPrinting) {
  make_job(folder, case_request(read_case("water")), {"print:2=0"});
  ASSERT_EQ(folder.run("onee"), 0);
  EXPECT_EQ(folder.log().find("done."), std::string::npos) << folder.log();
}

// An empty nextex has no program name to read.
TEST_F(Dispatcher, EmptyNameFileIsAReadError) {
  EXPECT_EQ(folder.run_named(""), 1);
  EXPECT_NE(folder.output().find(" Error reading from unit 70 in subr fortmain"), std::string::npos)
      << folder.output();
}

// The memory statistics at the end of each program (memory print level 2) count no live array.
TEST_F(Dispatcher, NoProgramLeavesAWorkArray) {
  make_job(folder, case_request(read_case("bromomethane")), {"print:5=2"});
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ASSERT_EQ(folder.solve_orbitals(), 0);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  const std::string out = folder.output();
  int programs = 0;
  for (auto at = out.find("number of arrays"); at != std::string::npos;
       at = out.find("number of arrays", at + 1)) {
    std::istringstream counts(out.substr(at + 16));
    int current = -1;
    counts >> current;
    EXPECT_EQ(current, 0) << out.substr(at, 60);
    ++programs;
  }
  EXPECT_EQ(programs, 2) << out;
}

}  // namespace
}  // namespace torvex::testing
