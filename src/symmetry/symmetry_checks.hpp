#pragma once

#include <span>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// How well computed matrices and populations keep the point group, and what happens when they do
// not: symmetry is switched off for the rest of the run, or the job state is saved with
// symmetry_dropped set and the program stops, asking the job driver for a restart in an Abelian
// point group.

/// The largest, over atom pairs and operations, of the block sum of squares
/// sum (R F(a, b) R^T - A(op a, op b))^2: mode 0 rotates with ROTMAT and the operation, any other
/// mode with ROTTAM and its inverse (for densities). Scratch follows the basis.
double SYMERR(const JobState& job, int mode, ConstMatrixView A);

/// The integer nearest to x among trunc(x) - 2 .. trunc(x) + 2; a tie keeps trunc(x).
int NEARINT(double x);

/// How a check ended; a restart ends the program normally (ProcessExit with status 0) after the
/// run flags and the job state are written, so it is never returned.
enum class SymmetryCheck { passed, switched_off, restart };

/// The population check of the orbitals (strip label 23) by symmetry type and shell, and with
/// quiet = 0 at levels above 2 the fold check of overlap and shell densities.
SymmetryCheck ZPOPSYM(JobState& job, int norb, int quiet);
SymmetryCheck POPSYM(JobState& job, int norb, double tol, int quiet);
SymmetryCheck CHKFOLD(JobState& job, double tol);

}  // namespace torvex
