#pragma once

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
inline Unit& out() { return unit(standard_units().output); }
inline Unit& job_log() { return unit(standard_units().log); }

}  // namespace torvex
