/*
 * Checks the way from the command line to a finished program. The job path, taken from the
 * arguments, names the log file; the first line of nextex chooses an entry of a program table; the
 * chosen function runs, and the way it ends decides the status. The first tests call single steps
 * directly, the ProcessEntry tests run them together through run_process, and the last group
 * starts the built executable through the shell. Results are read from the file out and the log in
 * a temporary folder, which has to be the working folder during the run.
 */
#include "runtime/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"

namespace torvex {
namespace {

using testing::lines_of;
using testing::QuietSettings;
using testing::read_file;
using testing::TemporaryFolder;
using Lines = std::vector<std::string>;

// The text after the first *PATH* is kept as it is, blanks and length included, except that each
// later asterisk becomes a blank: /a/b*PATH*c gives /a/b PATH c. The marker must be in capitals,
// and without it the path is empty.
TEST(JobPath, TakenAfterTheFirstMarker) {
  struct Case {
    std::string command_line;
    std::string path;
  };
  const std::string long_path(3000, 'x');
  const std::vector<Case> cases = {
      {"oneelectron", ""},
      {"oneelectron *PATH*", ""},
      {R"(oneelectron *PATH*C:\job*dir\h2o)", R"(C:\job dir\h2o)"},
      {"oneelectron *PATH*  /jobs/h2o  ", "  /jobs/h2o  "},
      {"oneelectron *PATH*/a/b*PATH*c", "/a/b PATH c"},
      {"oneelectron *path*/a", ""},
      {"oneelectron *PATH*" + long_path, long_path},
  };
  for (const Case& c : cases) EXPECT_EQ(get_path_argument(c.command_line), c.path) << c.command_line;
}

// A table entry holds a plain function pointer, which cannot capture anything, so the runs are
// counted in globals; a test sets the ones it reads to zero first.
int runs_a = 0, runs_b = 0, runs_dip = 0;
void run_a() {
  ++runs_a;
}
void run_b() {
  ++runs_b;
}
void run_dip() {
  ++runs_dip;
}

const std::array<ProgramEntry, 3> lmp2_programs = {
    {{"lmp2ga", run_a}, {"lmp2gb", run_b}, {"lmp2dip", run_dip}}};

// An entry matches when the given name begins with the entry's whole name. So lmp2gaxxxx and
// lmp2dipole match, while lmp2di is one letter short of lmp2dip and LMP2GA differs in case.
TEST(ProgramDispatch, LeadingCharactersChooseTheProgram) {
  struct Case {
    std::string name;
    void (*expected)();
  };
  const std::vector<Case> cases = {
      {"lmp2ga    ", run_a},   {"lmp2gaxxxx", run_a},   {"lmp2gda   ", nullptr}, {"lmp2gbxyz ", run_b},
      {"lmp2dipole", run_dip}, {"LMP2GA    ", nullptr}, {"lmp2di    ", nullptr}, {"          ", nullptr},
  };
  for (const Case& c : cases) {
    const ProgramEntry* found = find_program(c.name, lmp2_programs);
    EXPECT_EQ(found == nullptr ? nullptr : found->run, c.expected) << c.name;
  }
}

// Runs the process entry in a fresh folder with `nextex` holding `nextex` (none when null).
struct InProcessRun {
  // Its constructor changes the working folder before run_process starts, and the files stay
  // readable until this object is destroyed.
  TemporaryFolder folder;
  int status = -1;

  InProcessRun(std::vector<std::string> arguments, const char* nextex, std::span<const ProgramEntry> programs,
               NextexFailure mode = NextexFailure::program_errors) {
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // run_process reads it.
    if (nextex != nullptr) std::ofstream(folder.path() / "nextex") << nextex;
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    status = run_process(static_cast<int>(argv.size()), argv.data(), programs, mode);
  }

  Lines file(const std::string& name) const { return lines_of(read_file(folder.path() / name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder.path() / name); }
};

TEST(ProcessEntry, RunsTheChosenProgramAndStopsNormally) {
  QuietSettings settings;
  runs_b = 0;
  // The asterisk in job*one becomes a blank and .txt is added, which gives the log name job
  // one.txt. The start of the first nextex line is enough to choose the program.
  const InProcessRun run({"lmp2gradient", "*PATH*job*one"}, "lmp2gbxyz and more\nsecond line\n",
                         lmp2_programs);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(runs_b, 1);
  EXPECT_TRUE(run.exists("job one.txt"));
  EXPECT_TRUE(run.exists("out"));
  EXPECT_TRUE(run.file("out").empty());
}

TEST(ProcessEntry, UnknownNameRunsNothingAndEmptyPathLogsToDotTxt) {
  QuietSettings settings;
  runs_a = runs_b = runs_dip = 0;
  const InProcessRun run({"lmp2gradient"}, "lmp2gda\n", lmp2_programs);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(runs_a + runs_b + runs_dip, 0);
  EXPECT_TRUE(run.exists(".txt"));
  EXPECT_TRUE(run.file("out").empty());
  EXPECT_TRUE(run.file(".txt").empty());
}

// Holds an array when the error strikes, so the test can tell whether leaving through fatal frees
// it.
void failing_program() {
  WorkArray<double> scratch("scratch", 10);
  fatal(" too many strips stored on ionbyn.");
}
const std::array<ProgramEntry, 1> failing_programs = {{{"fail", failing_program}}};

TEST(ProcessEntry, FatalErrorOfTheProgramEndsWithStatusOne) {
  QuietSettings settings;
  const InProcessRun run({"oneelectron", "*PATH*h2o"}, "fail\n", failing_programs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(live_work_arrays(), 0);
  const Lines out = run.file("out");
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[2], "  ERROR: fatal error -- debug information follows");
  EXPECT_EQ(out[4], "  too many strips stored on ionbyn.");
  // The reason stands just before the four closing lines of the report, hence five from the end.
  EXPECT_EQ(out[out.size() - 5], " Reason for exit: No error text returned (see output file for details)");
  EXPECT_EQ(run.file("h2o.txt"), (Lines{"  ERROR: fatal error -- see standard output"}));
}

TEST(ProcessEntry, NextexFailuresOfOneelectron) {
  QuietSettings settings;
  {
    const InProcessRun run({"oneelectron"}, "", failing_programs);
    EXPECT_EQ(run.status, 1);
    const Lines out = run.file("out");
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[4], " Error reading from unit 70 in subr fortmain");
  }
  {
    // InProcessRun starts the process in its constructor and can supply only a plain file or none,
    // so this folder is set up by hand.
    TemporaryFolder outer;
    std::filesystem::create_directory("nextex");
    std::vector<std::string> arguments = {"oneelectron"};
    char* argv[] = {arguments[0].data()};
    EXPECT_EQ(run_process(1, argv, failing_programs, NextexFailure::program_errors), 1);
    const Lines out = lines_of(read_file("out"));
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[4], " Error opening file nextex in subr fortmain");
  }
}

// A missing nextex ends the process and is not created (the folder stays as it was); one that is
// no plain file, or whose first line has no end within 4096 characters, is refused unread.
TEST(ProcessEntry, AbsentOrUnboundedNextexEndsTheProcess) {
  QuietSettings settings;
  {
    const InProcessRun run({"lmp2gradient"}, nullptr, lmp2_programs, NextexFailure::layer_error);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.exists("nextex"));
  }
  for (const bool device : {true, false}) {
    TemporaryFolder outer;
    if (device) {
      // The device delivers zero bytes without end or newline, so an unbounded read of the first
      // line would not return.
      std::filesystem::create_symlink("/dev/zero", "nextex");
    } else {
      std::ofstream("nextex") << std::string(5000, 'a') << '\n';
    }
    std::vector<std::string> arguments = {"oneelectron"};
    char* argv[] = {arguments[0].data()};
    EXPECT_EQ(run_process(1, argv, failing_programs, NextexFailure::program_errors), 1);
    const Lines out = lines_of(read_file("out"));
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[4], " Error reading from unit 70 in subr fortmain");
  }
}

// The built executable, run as the job driver runs it.
class OneelectronExecutable : public ::testing::Test {
 protected:
  // The members exist by now and folder_ has changed the working folder, so the macro needs an
  // absolute path.
  void SetUp() override {
    executable_ = ONEELECTRON_EXECUTABLE;
    ASSERT_TRUE(std::filesystem::exists(executable_)) << executable_;
  }

  // Passes arguments to the shell as they are, so callers put their own quotes around the
  // asterisks. A process that does not exit by itself, for example one ended by a signal, gives
  // -1.
  int run(const std::string& arguments) {
    const std::string command = "cd '" + folder_.path().string() + "' && '" + executable_.string() + "' " +
                                arguments + " >stdout.txt 2>stderr.txt";
    const int result = std::system(command.c_str());
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  }

  Lines file(const std::string& name) const { return lines_of(read_file(folder_.path() / name)); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.path() / name) << text;
  }

  std::filesystem::path executable_;
  TemporaryFolder folder_;
};

TEST_F(OneelectronExecutable, UnknownProgramStopsWithStatusZero) {
  write("nextex", "nothing\n");
  EXPECT_EQ(run("'*PATH*job'"), 0);
  EXPECT_TRUE(file("out").empty());
  EXPECT_TRUE(file("job.txt").empty());
}

TEST_F(OneelectronExecutable, EmptyNextexAbortsWithTheExitReport) {
  write("nextex", "");
  EXPECT_EQ(run("'*PATH*job'"), 1);
  const Lines out = file("out");
  const std::string hyphens = " " + std::string(60, '-');
  // 4 notice lines, 1 error line, 14 of banner and summary, 2 for the reason and 4 closing lines.
  ASSERT_EQ(out.size(), 25u);
  EXPECT_EQ(Lines(out.begin(), out.begin() + 7),
            (Lines{"  ", "  ", "  ERROR: fatal error -- debug information follows", "  ",
                   " Error reading from unit 70 in subr fortmain", "", ""}));
  EXPECT_EQ(out[7], hyphens);
  EXPECT_EQ(out[13], hyphens);
  EXPECT_EQ(out[16], " Total cpu seconds     user:       0.000   user+sys:       0.000");
  EXPECT_EQ(out[20], " Reason for exit: No error text returned (see output file for details)");
  EXPECT_TRUE(out[22].starts_with(" Wall Time: 000:00:"));
  EXPECT_EQ(out[23], " CPU Time:  000:00:00");
  EXPECT_EQ(out[24], " ");
  EXPECT_EQ(file("job.txt"), (Lines{"  ERROR: fatal error -- see standard output"}));
}

TEST_F(OneelectronExecutable, LogThatCannotBeOpenedIsReportedOnTheConsole) {
  write("nextex", "nothing\n");
  EXPECT_EQ(run("'*PATH*missing/folder/job'"), 1);
  const Lines console = file("stdout.txt");
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console[0], " ** UNABLE TO OPEN LOG FILE **");
  // With no log there must be no out either: the process ends before it creates that file.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "out"));
}

}  // namespace
}  // namespace torvex
