#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// The one-electron part of the Hessian: d2/dR dR' [tr P (T + V_nuclei) - tr W S] at fixed
/// densities P and W, without nuclear repulsion, point charges or core potentials, written to the
/// Hessian file (unit 89). Reads the occupied orbitals (strip label 6), the SCF shells that der2a
/// left and, for an open shell, its Lagrangian (unit 75). Runs inside the program frame.
void DER2NDA(JobState& job);

}  // namespace torvex
