#pragma once

#include <span>
#include <string>

#include "state/job_state.hpp"

namespace torvex {

// The restart input file: a complete job input written from the current job state, so that a
// later job continues from here. It repeats what the job's input file still says (header lines,
// keywords, optional sections), gives the geometry as the current Z-matrix, and adds what the
// run computed: energy, Cartesian geometry, gradient, Hessian, orbitals as the initial guess and
// the J, K and Fock matrices.
//
// Unit 68 stays connected: a later call in the same process rewinds it and writes over the file
// the first call opened, whatever name it would have chosen.

inline constexpr int restart_unit = 68;

/// What one restart file holds.
struct RestartRequest {
  int iter = 0;    // 0 "restart.in", < 0 "iterNN.in" (the last two digits of -iter), > 0 "step.in"
  int iguess = 0;  // < 0: no &guess block; 1: also the &nbyn block
  int iforce = 0;  // non-zero: written even while the step count is positive
  int level = 0;   // >= 1 energy and &geo, >= 2 &grad, >= 4 the Hessian (always when iter <= 0)
};

/// The file name for `iter`.
std::string restart_file_name(int iter);

/// INOUT with its nbf x nbf scratch "tempinou".
void ZINOUT(JobState& job, const RestartRequest& request);

/// Writes the restart input file on unit 68; `scratch` holds nbf x nbf reals. A file that cannot be
/// opened, or a failed write of one of its own lines, is reported and ends the file (it keeps what
/// was written), not the job; the blocks that other routines write keep their own rules.
void INOUT(JobState& job, std::span<double> scratch, const RestartRequest& request);

}  // namespace torvex
