#pragma once

#include <string>

#include "state/job_state.hpp"

namespace torvex {

// The job state file (unit 50): the whole job state as unformatted sequential records, the main
// part and, when symmetry_control.isymm > 0, the symmetry tail. The layout is in docs/job-state.md;
// the field list is visit_job_state_main() and visit_job_state_symmetry().

inline constexpr int job_state_unit = 50;

/// Restores `job` from unit 50, rewinding it if it is connected. A missing, empty or unreadable
/// file ends the run with " unit ", 50, " is empty; no data restored" (a missing one is not
/// created); a file that cannot be opened ends it through the record-file layer's report. Counts
/// beyond the stored tables (more than 200 atoms, 5000 functions, 120 operations, 20000 point
/// charges, 100 hand-off lines, or per-atom block counts above 36) end the run before anything
/// indexes past them, and so do an atom's functions (nast(a) + 1 .. nast(a) + naf(a)) outside
/// 1 .. nbf. The standard units take the restored iout, iout2 and log_unit, and `job.ledgers` the
/// records of the strip store and the NxN file that the state names.
void READIT(JobState& job);

/// Saves `job` to unit 50's file. The buffered output of every open unit is written first, so that
/// the files the new state stands for are whole before it replaces the old one. The records go to
/// a file beside it ("<file>.new") that then replaces it, so a run that fails or is killed while
/// saving leaves the previous state whole; a
/// failed save removes the part-written file. A state file that may only be read is not replaced:
/// the run ends through the record-file layer's report. Unit 50 stays connected to the file,
/// positioned after its last record. The seals of the strip store and the NxN file (entry 30) are
/// set from the records the new state names, as the files hold them now. The records of the strip store and
/// the NxN file that the new state names are then those that later writes leave alone (`job.ledgers`).
void SAVEIT(JobState& job);

/// Copies the state saved by the converged SCF back into the working areas: all 5000 orbital
/// energies, the first four energy terms, the seven orbital counts and the number of densities.
void HFREAD(JobState& job);
/// The seven orbital counts that the converged SCF saved, as HFREAD restores them.
OrbitalCounts saved_orbital_counts(const HfSavedState& saved);

/// The symmetry tail at the current position of `unit_number`.
void SYMSAVE(int unit_number, const JobState& job);
void SYMREAD(int unit_number, JobState& job);

/// The name of the file beside the job state file that a save writes before it replaces it.
std::string job_state_scratch_name(const std::string& file);

}  // namespace torvex
