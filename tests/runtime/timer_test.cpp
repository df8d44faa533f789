/*
 * Checks that the timing calls add to the totals, print the lines their level allows and stay
 * silent while a fatal error unwinds. The print level and the totals are shared settings, so the
 * tests that print start with QuietSettings, which resets both.
 */
#include "runtime/timer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "records/process_exit.hpp"
#include "runtime/fatal.hpp"

namespace torvex {
namespace {

using testing::CapturedOutput;
using testing::QuietSettings;
using Lines = std::vector<std::string>;

TEST(Timing, PrintLevelsChooseTheLines) {
  const std::string step = "  cpu seconds-  d(1e olke)  user:     1.500   user+sys:     1.500";
  const std::string total = "  cpu seconds total thru onee        user:     3.500   user+sys:     4.000";
  struct Case {
    int level;
    Lines expected;
  };
  // Level 2 prints the total, and level 3 adds one line for TIME3 and one for TIME2. The totals
  // grow at all three levels: 2.0 + 1.5 = 3.5 and 2.5 + 1.5 = 4.0.
  for (const Case& c : std::vector<Case>{{1, {}}, {2, {total}}, {3, {step, step, total}}}) {
    QuietSettings settings;
    clock_settings().timing_print_level = c.level;
    *clock_settings().totals = {2.0, 2.5};
    CapturedOutput captured;
    TimePair elapsed{1.5, 1.5};
    TIME3(elapsed, "d(1e olke)");
    TimePair start = TIME1();
    start.user -= 1.5;  // as if read 1.5 s ago; TIME2 prints what has passed since
    start.user_sys -= 1.5;
    TIME2(start, "d(1e olke)");
    // TIME2 leaves the elapsed time in its argument in place of the starting reading.
    EXPECT_NEAR(start.user, 1.5, 0.01);
    TTIME(elapsed, "onee");
    EXPECT_EQ(clock_settings().totals->user, 3.5);
    EXPECT_EQ(clock_settings().totals->user_sys, 4.0);
    Lines output = captured.output();
    // TIME2's reading moved by the little time the test took: compare it on its form.
    if (c.level >= 3) {
      ASSERT_EQ(output.size(), 3u);
      // The first 33 characters end with "user:" and hold no measured figure.
      EXPECT_EQ(output[1].substr(0, 33), step.substr(0, 33));
      output[1] = step;
    }
    EXPECT_EQ(output, c.expected) << "level " << c.level;
  }
}

TEST(Timing, WideValuesFillTheFieldWithAsterisks) {
  QuietSettings settings;
  clock_settings().timing_print_level = 3;
  CapturedOutput captured;
  // The field is ten wide: 123456.789 just fits, 1000000.000 needs eleven.
  TIME3({123456.789, 1.0e6}, "lmp2gda   ");
  EXPECT_EQ(captured.output(), (Lines{"  cpu seconds-  lmp2gda     user:123456.789   user+sys:**********"}));
}

TEST(Timing, ClockIsProcessCpuTime) {
  const double before = cpu_seconds();
  // volatile keeps the loop from being optimised away, so cpu time really passes.
  volatile double sink = 0;
  for (int i = 0; i < 20'000'000; ++i) sink = sink + 1e-9 * i;
  const double after = cpu_seconds();
  EXPECT_GT(after, before);
  EXPECT_LT(after - before, 60.0);
  TimePair pair = TIME1();
  EXPECT_EQ(pair.user, pair.user_sys);
  EXPECT_GE(wall_seconds_since_process_start(), 0);
}

TEST(Timing, StepTimerPrintsAtScopeEndButNotWhenAFatalErrorUnwinds) {
  QuietSettings settings;
  clock_settings().timing_print_level = 3;
  {
    CapturedOutput captured;
    { StepTimer timer("a step    "); }
    const Lines output = captured.output();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].substr(0, 33), "  cpu seconds-  a step      user:");
  }
  CapturedOutput captured;
  try {
    StepTimer timer("unwinding ");
    // Throws ProcessExit, so the timer is destroyed during unwinding and must not print after the
    // report.
    exit_with_report(1);
  } catch (const ProcessExit&) {
  }
  const Lines output = captured.output();
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(output[output.size() - 2].starts_with(" CPU Time:  "));  // the report ends the output
}

}  // namespace
}  // namespace torvex
