#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// The one-electron integrals of a job: the overlap S (strip label 2), the core Hamiltonian
/// H0 = T + V(nuclei) + V(point charges) [+ V(ECP)] (label 17; label 16 without the point charges
/// and label 15 with T alone when the solvation cycle keeps them) and the canonical orthogonal
/// basis (labels 1 and 3). Runs inside the program frame.
void ONEE(JobState& job);

}  // namespace torvex
