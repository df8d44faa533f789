#pragma once

#include <memory>

#include "numerics/matrix_view.hpp"
#include "programs/hessian/hessian_matrix.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The one-electron part of the Hessian: d2/dR dR' [tr P (T + V_nuclei) - tr W S] at fixed
/// densities P and W, without nuclear repulsion, point charges or core potentials, written to the
/// Hessian file (unit 89). Reads the occupied orbitals (strip label 6), the SCF shells that der2a
/// left and, for an open shell, its Lagrangian (unit 75). Runs inside the program frame.
void DER2NDA(JobState& job);

/// The work of DER2NDA between reading the orbitals and writing the file: builds both derivative
/// sets, takes the SCF shells (and, for an open shell, the Lagrangian from unit 75 unless one is
/// given) and returns the completed Hessian. `c` holds the occupied orbitals, nbf x nocc.
std::unique_ptr<Hessian> one_electron_hessian(JobState& job, ConstMatrixView c,
                                              ConstMatrixView lagrangian = {});

}  // namespace torvex
