#pragma once

#include <string_view>

#include "records/units.hpp"

namespace torvex {

/// The unit numbers of the printed output and the log. They start as 6, 6 and 0 and take the
/// values restored with the job state.
struct StandardUnits {
  int output = 6;   // iout
  int output2 = 6;  // iout2
  int log = 0;      // log_unit
};

/// The process-wide standard units (SETIONUM sets them to 6, 6, 0).
StandardUnits& standard_units();
void SETIONUM();

/// The printed output (unit iout) and the job log (unit log_unit).
inline Unit& out() {
  return unit(standard_units().output);
}
inline Unit& job_log() {
  return unit(standard_units().log);
}

// The small line path of the exit report, always to unit 6.

/// Writes `text` as one line on unit 6 with the edit format (A); an empty text is an empty line.
void FORTIO(std::string_view text);
/// Gathers characters into a 1024-character line buffer; every newline, and a full buffer, writes
/// the buffered characters as one line through FORTIO. Characters after the last newline wait.
void buffer_output_line(std::string_view text);
/// Ends exactly one line: `text` through the buffer, then a newline unless it ended with one.
void write_line(std::string_view text);

}  // namespace torvex
