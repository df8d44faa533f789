#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// SOLV: one step of the solvation cycle. Counts the iteration, loads the outside solver's surface
/// charges as the job's point charges (`delphcrg` when `solvation_method` is 1, else `zwq.spc` and
/// `zwq.log`), recomputes the nuclear energies with them and keeps the nuclear repulsion without
/// the charge-charge repulsion, then rebuilds the core Hamiltonian (label 17) from the one without
/// charges (label 16). Runs inside the program frame.
void SOLV(JobState& job);

/// The nuclear repulsion that the solvation cycle keeps: the repulsion among the point charges
/// leaves the second SCF energy (where NUCREP put it, below print level 117 = 2) and the fourth.
void drop_charge_repulsion(JobState& job);

}  // namespace torvex
