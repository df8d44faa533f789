/*
 * Checks that written text is cut into output lines in the right places and that the standard unit
 * numbers can be reset.
 */
#include "runtime/output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.hpp"

namespace torvex {
namespace {

using testing::CapturedOutput;
using Lines = std::vector<std::string>;

TEST(LineOutput, EveryWriteLineEndsExactlyOneLine) {
  CapturedOutput captured;
  write_line(" Wall Time: 000:00:01");
  // One newline at the end is taken as the end of this line and adds no empty one.
  write_line(" Wall Time: 000:00:01\n");
  write_line("");
  write_line("two\nlines");
  FORTIO("");
  EXPECT_EQ(captured.output(),
            (Lines{" Wall Time: 000:00:01", " Wall Time: 000:00:01", "", "two", "lines", ""}));
}

TEST(LineOutput, BufferKeepsThePartialLineAndSplitsAtItsCapacity) {
  CapturedOutput captured;
  buffer_output_line("start ");
  buffer_output_line("and end\nrest");
  // The newline ends "rest"; the zero byte ends the text, so "ignored" is dropped.
  buffer_output_line(std::string("\n\0ignored", 9));
  // 1500 characters split at 1024, leaving 476.
  const std::string long_text(1500, 'x');
  write_line(long_text);
  EXPECT_EQ(captured.output(),
            (Lines{"start and end", "rest", std::string(1024, 'x'), std::string(476, 'x')}));
}

TEST(StandardUnits, SetionumRestoresTheStartingNumbers) {
  standard_units() = {12, 13, 14};
  SETIONUM();
  EXPECT_EQ(standard_units().output, 6);
  EXPECT_EQ(standard_units().output2, 6);
  EXPECT_EQ(standard_units().log, 0);
}

}  // namespace
}  // namespace torvex
