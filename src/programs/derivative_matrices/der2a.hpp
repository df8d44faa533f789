#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// The derivatives of the one-electron matrices for every nuclear displacement, in the orbital
/// basis: the occupied orbitals of label 6 put in shell order (the ordering kept in the job state),
/// then d S / dR on unit 77 and d (T + V_nuclei) / dR on unit 78, and for more than one shell the
/// energy-weighted matrix (unit 75) and each shell's generalised Fock matrix (unit 76). Runs inside
/// the program frame; the derivative flag and the derivative basis are saved with the job.
void DER2A(JobState& job);

}  // namespace torvex
