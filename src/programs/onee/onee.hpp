#pragma once

#include "state/job_state.hpp"
#include "symmetry/folding.hpp"

namespace torvex {

/// The one-electron integrals of a job: the overlap S (strip label 2), the core Hamiltonian
/// H0 = T + V(nuclei) + V(point charges) [+ V(ECP)] (label 17; label 16 without the point charges
/// and label 15 with T alone when the solvation cycle keeps them) and the canonical orthogonal
/// basis (labels 1 and 3). Runs inside the program frame.
void ONEE(JobState& job);

/// DRIVENA as the programs run it: matrices folded by the point group of `symmetry`, stored
/// matrices printed by atom pairs, and the bond frame of the two-centre pairs when
/// IntOption::diatomic_frame is 1.
void program_core_hamiltonian(JobState& job, const ScfSymmetry& symmetry);

}  // namespace torvex
