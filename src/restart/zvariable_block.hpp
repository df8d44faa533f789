#pragma once

#include "state/job_state.hpp"

namespace torvex {

// The Z-variable section of the restart input and the list of scan coordinates. A scan runs over
// the values of one Z-variable: first, last and points (type 1), first, last and step (2), first,
// step and points (3), or a list (4); values are held in bohr and radians.

/// One line per Z-variable that a Z-matrix coordinate uses, at its first use in atom order, with
/// the value in the current geometry (the variable's own value for a negated reference). With
/// `scan` 1 a scan variable shows its range instead. mode 1 adds a heading and a blank line.
/// Nothing is written without Z-variables. A failed write ends the run (WRERROR, "outzvar"), save
/// the blank that closes a scan line, which has no error branch.
void OUTZVAR(JobState& job, int mode, int scan, int unit_number);

/// One line per scan coordinate: the current point's value (scan 0) or the range. A failed write
/// ends the run (WRERROR, "outscan"), as for OUTZVAR.
void OUTSCAN(const JobState& job, int mode, int scan, int unit_number);

}  // namespace torvex
