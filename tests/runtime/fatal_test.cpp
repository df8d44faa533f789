/*
 * Checks how a fatal error or a chosen exit code ends the process: what goes to the output (unit
 * 6), what goes to the log (unit 0) and which status comes back. The capturing tests first put
 * both units on files, run the call through exit_status_of where it ends the process, and only
 * then read the lines back. Reading closes the unit, so the text is taken once, after the last
 * write to it. The expected text is put together from shared pieces in printing order: notice,
 * error lines, banner with cpu totals, reason and time lines.
 */
#include "runtime/fatal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "capture.hpp"
#include "records/process_exit.hpp"
#include "runtime/timer.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::CapturedOutput;
using testing::exit_status_of;
using testing::QuietSettings;
using Lines = std::vector<std::string>;

const Lines notice = {"  ", "  ", "  ERROR: fatal error -- debug information follows", "  "};

// Builds the fourteen lines between the error lines and the exit reason. Both arguments come
// already formatted, 12 characters wide, since the comparison is exact: 12.5 seconds must be
// passed as six blanks and 12.500.
Lines banner_and_summary(const std::string& user, const std::string& user_sys) {
  const std::string hyphens = " " + std::string(60, '-');
  return {"",
          "",
          hyphens,
          "  Torvex cannot recover from this error and will now abort.",
          "  For technical support please contact:",
          "     the support notes in the README file",
          "     that came with this Torvex installation, which say",
          "     what to send with a report of this error.",
          hyphens,
          "",
          "",
          " Total cpu seconds     user:" + user + "   user+sys:" + user_sys,
          "",
          "  "};
}

// The exit report's last lines: the time lines are checked by their form only.
void expect_report_tail(const Lines& lines, std::size_t first) {
  // The exact size also proves that nothing is printed after the time lines. A failed ASSERT
  // leaves only this helper, but it does so before the indexing below could run past the end.
  ASSERT_EQ(lines.size(), first + 4);
  EXPECT_EQ(lines[first], " ");
  EXPECT_TRUE(std::regex_match(lines[first + 1], std::regex(R"( Wall Time: \d{3,}:\d\d:\d\d)")))
      << lines[first + 1];
  EXPECT_TRUE(std::regex_match(lines[first + 2], std::regex(R"( CPU Time:  \d{3,}:\d\d:\d\d)")))
      << lines[first + 2];
  EXPECT_EQ(lines[first + 3], " ");
}

Lines concatenated(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Follows one abort from end to end. The blanks that pad the routine name are dropped, and the
// totals 12.5 and 13.25 come back in the summary as 12.500 and 13.250. The first 4 + 2 + 14 + 2 =
// 22 lines are compared exactly; the four after them hold times and go to expect_report_tail.
TEST(FatalPath, WriteErrorOfAWorkFilePrintsTheWholeAbort) {
  QuietSettings settings;
  *clock_settings().totals = {12.5, 13.25};
  CapturedOutput captured;
  EXPECT_EQ(exit_status_of([] { WRERROR2(81, "wrvecd  ", 36); }), 1);

  const Lines expected =
      concatenated({notice,
                    {" Error writing to unit 81 in subr wrvecd", " [ runtime error code     36 ]"},
                    banner_and_summary("      12.500", "      13.250"),
                    {" ", " Reason for exit: No error text returned (see output file for details)"}});
  Lines output = captured.output();
  ASSERT_GE(output.size(), expected.size());
  EXPECT_EQ(Lines(output.begin(), output.begin() + static_cast<long>(expected.size())), expected);
  expect_report_tail(output, expected.size());
  // The log has its own short form on one line: the unit stands after one more blank, and the code
  // fills a field of three, as in ( 36).
  EXPECT_EQ(captured.log(), (Lines{"  ERROR: fatal error -- see standard output",
                                   " Error writing to unit  81 in subr wrvecd ( 36)"}));
}

// The forms ending in 2 take a runtime error code and also write a log line; the others leave the
// log with the notice only. Numbers too wide for their field turn into asterisks: unit 1234 does
// not fit three places, and code 5000 fits the output but becomes (***) in the log.
TEST(FatalPath, ErrorRoutinesWriteTheirLines) {
  struct Case {
    std::function<void()> call;
    Lines output;  // after the notice, where the routine stops
    Lines log;     // after the notice's log line
  };
  const std::vector<Case> cases = {
      {[] { OPERROR("nextex  ", "fortmain"); }, {" Error opening file nextex in subr fortmain"}, {}},
      {[] { RDERROR(70, "fortmain"); }, {" Error reading from unit 70 in subr fortmain"}, {}},
      {[] { WRERROR(1234, "nextup"); }, {" Error writing to unit*** in subr nextup"}, {}},
      {[] { OPERROR2("ionbya", "initio2", 2); },
       {" Error opening file ionbya in subr initio2", " [ runtime error code      2 ]"},
       {" Error opening file ionbya in subr initio2 (  2)"}},
      {[] { CLERROR2(61, "closeio", -1); },
       {" Error closing unit  61 in subr closeio", " [ runtime error code     -1 ]"},
       {" Error closing unit  61 in subr closeio ( -1)"}},
      {[] { RDERROR2(5, "rdvecd", 5000); },
       {" Error reading from unit  5 in subr rdvecd", " [ runtime error code   5000 ]"},
       {" Error reading from unit   5 in subr rdvecd (***)"}},
      {[] { DIE("confusion in fmallox - hang the programmer"); },
       {" confusion in fmallox - hang the programmer"},
       {}},
  };
  for (const Case& c : cases) {
    QuietSettings settings;
    CapturedOutput captured;
    EXPECT_EQ(exit_status_of(c.call), 1);
    const Lines output = captured.output();
    ASSERT_GT(output.size(), notice.size() + c.output.size());
    EXPECT_EQ(Lines(output.begin(), output.begin() + static_cast<long>(notice.size())), notice);
    EXPECT_EQ(Lines(output.begin() + static_cast<long>(notice.size()),
                    output.begin() + static_cast<long>(notice.size() + c.output.size())),
              c.output);
    // Skips the two empty lines and the hyphens that open the banner; with one error line this is
    // index 4 + 1 + 3 = 8.
    EXPECT_EQ(output[notice.size() + c.output.size() + 3],
              "  Torvex cannot recover from this error and will now abort.");
    Lines log = {"  ERROR: fatal error -- see standard output"};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(captured.log(), log);
  }
}

// WRFAIL2 and RDFAIL2 write the same lines as the fatal forms but come back to the caller, so the
// second report follows directly and no notice stands before either.
TEST(FatalPath, ReportOnlyFormsReturn) {
  QuietSettings settings;
  CapturedOutput captured;
  WRFAIL2(81, "wrvecd", 36);
  RDFAIL2(81, "rdvecd", 1);
  EXPECT_EQ(captured.output(),
            (Lines{" Error writing to unit 81 in subr wrvecd", " [ runtime error code     36 ]",
                   " Error reading from unit 81 in subr rdvecd", " [ runtime error code      1 ]"}));
  EXPECT_EQ(captured.log(), (Lines{" Error writing to unit  81 in subr wrvecd ( 36)",
                                   " Error reading from unit  81 in subr rdvecd (  1)"}));
}

// Code 100 has an empty text, yet its reason line is still printed; for 102 and -1 the report goes
// straight to the four closing lines. The status must equal the code as given, -1 included.
TEST(ExitReport, ReasonLineOnlyForKnownCodes) {
  struct Case {
    int code;
    Lines head;
  };
  const std::vector<Case> cases = {
      {0, {" ", " Reason for exit: Normal completion"}},
      {101,
       {" ",
        " Reason for exit: Unable to use wavefunction from archive due to missing basis set term. Use "
        "GUESS=CORE"}},
      {100, {" ", " Reason for exit: "}},
      {102, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    CapturedOutput captured;
    EXPECT_EQ(exit_status_of([&] { exit_with_report(c.code); }), c.code);
    const Lines output = captured.output();
    ASSERT_GE(output.size(), c.head.size());
    EXPECT_EQ(Lines(output.begin(), output.begin() + static_cast<long>(c.head.size())), c.head) << c.code;
    expect_report_tail(output, c.head.size());
  }
}

TEST(ExitReport, ReasonTableHoldsEveryCode) {
  EXPECT_EQ(exit_reason(9), "Insufficient memory available");
  EXPECT_EQ(exit_reason(93), "Matrix diagonalization failure");
  EXPECT_EQ(exit_reason(99), "Geometry optimization has run out of cycles");
  EXPECT_EQ(exit_reason(100), "");
  for (int code = 0; code <= 101; ++code) {
    EXPECT_EQ(exit_reason(code).empty(), code == 100) << code;
  }
}

// Hours keep counting past 24 and are padded to three digits, with room for more: 25 h 3 min 7 s
// gives 025:03:07, and 1234 hours print in full.
TEST(ExitReport, HoursAreNotReducedModuloADay) {
  EXPECT_EQ(elapsed_time_line(" CPU Time:  ", 25 * 3600 + 3 * 60 + 7), " CPU Time:  025:03:07");
  EXPECT_EQ(elapsed_time_line(" Wall Time: ", 0), " Wall Time: 000:00:00");
  EXPECT_EQ(elapsed_time_line(" Wall Time: ", 1234 * 3600 + 59 * 60 + 59), " Wall Time: 1234:59:59");
}

}  // namespace
}  // namespace torvex
