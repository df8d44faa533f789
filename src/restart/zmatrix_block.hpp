#pragma once

#include <string>

#include "restart/orientation_fit.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The Z-matrix section of the restart input: the orientation header, the Z-matrix lines with the
// values of the current geometry in the units of the job's input, and the rotation from the
// current frame to the frame of the written Z-matrix.

/// Length and angle factors of the input's units: bohr -> angstrom when geom_units is 1 or 3,
/// radians -> degrees when it is 1 or 2.
struct UnitFactors {
  double length = 1.0;
  double angle = 1.0;
};
UnitFactors unit_factors(const JobState& job);

/// "&zmat orient " and the signed axes of the first two Z-matrix axes, e.g. "-x+z".
void OUTZHDR(const JobState& job, int unit_number);

/// The Z-matrix lines (mode 1 adds a heading and a closing blank line). Refreshes the marks and
/// the side codes of two-angle lines, rebuilds the geometry from its internal coordinates in the
/// Z-matrix frame turned to `zmat_orient`, and returns the rotation that takes the current frame
/// to it (the zmat_rotation of the Hessian and the orbitals).
Rotation OUTZMAT(JobState& job, int mode, int unit_number);

/// Column extents of the Z-matrix lines (1-based, inclusive; end 0: no line fills the column).
struct ZmatrixColumns {
  std::array<int, 7> start{};
  std::array<int, 7> end{};
};
/// One pass over the Z-matrix lines: unit < 0 measures the columns, unit >= 0 writes the lines
/// with the measured extents.
void OZMAT(const JobState& job, int unit_number, ZmatrixColumns& columns);

/// Options of the text of one Z-matrix value.
struct ValueText {
  bool names = true;  // a Z-variable reference is written by name
  bool marks = true;  // the "#" and "*" marks follow the number
  bool trim = false;  // trailing zeros are removed
  int length = 40;
};
/// The text of coordinate k of Z-matrix line i: a Z-variable name (after six columns, the sixth a
/// "-" for a negated reference) or the value in F16.10 times the unit factor, then the marks and,
/// for the second angle of a two-angle line, its side code in I4 (not when trimmed).
std::string ZVALSTR(const JobState& job, int i, int k, const UnitFactors& factors, const ValueText& options);

/// x as F14.8, left-justified in `length` characters; with `trim` the trailing zeros go (one
/// stays after the point).
std::string R2STR(double x, bool trim, int length);

/// Copies the "#" and "*" marks of the coordinate definition table onto the Z-matrix lines.
void IZFUPDT(JobState& job);

/// The older Z-matrix writer for a definition table that lists exactly the Z-matrix coordinates.
void OUTZMAT0(const JobState& job, int mode, int unit_number);

}  // namespace torvex
