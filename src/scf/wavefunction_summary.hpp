#pragma once

#include "records/units.hpp"
#include "scf/gvb_state.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Printed summaries of the open-shell and GVB description; nothing is changed.

/// The electron and orbital counts, one (A, I10) line each, on `unit`.
void ORBOUT(const JobState& job, Unit& unit);
/// The shells with f and the whole columns of a and b; level >= 3 adds the counts and the maps.
/// Ends with PAIROUT when there are pairs.
void HAMOUT(const JobState& job, const GvbRun& run, int level);
/// The pair table: orbitals, Hamiltonians, shells, CI coefficients, the overlap (c1 + c2)/(c1 - c2)
/// of the two pair orbitals and the energy lowering. A pair with c1 = c2 prints overlap 0.
void PAIROUT(const JobState& job, const GvbRun& run);

}  // namespace torvex
