#pragma once

#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The SCF iteration table on the printed output, and on the log when the progress flag
// (print_levels(2)) is set: a header of one-letter columns read downwards (iter, updt, diis,
// icut, grid) and the wide columns total energy, energy change, RMS density change and maximum
// DIIS error; then one line per iteration.

/// The column header.
void ITRHEAD(const JobState& job);
/// The line of iteration `iter` (0: the start, shown as P): the update flag (Y for incremental
/// J/K), the DIIS flag (N, Y in use, A held), the cut-off set and the letter of grid type gtype
/// (1..10; N and 0 in a fully analytic run), the total energy (scf_energies word 1), dE (not at
/// iteration 1), the RMS density change dD and the current DIIS error.
void ITRINFO(const JobState& job, const ScfRun& run, int iter, int gtype, double dE, double dD);

}  // namespace torvex
