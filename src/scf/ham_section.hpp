#pragma once

#include "scf/gvb_state.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The $ham section of the job's input file (unit 12): a user-defined open-shell Hamiltonian. The
// header is the first line whose columns 1-4 read "$ham" or "&ham". Shell 1 is the core; every
// open orbital gets a Hamiltonian of its own. Both readers fill the shells, f, a and b, ncore,
// nopen, nocc and nham; every count is checked against the tables before it indexes them.
//
// Orbital lists (kind 5):  Nread Inshl / nelshl(2..nshl) (16I5) / per shell: Nread orbital
// numbers (16I5, ended by 0), a(2..s, s) (5E15.7), b(2..s, s) (5E15.7).
// Sequential (kind 3):     ncore / per shell: norb f / a(2..s, s) / b(2..s, s), list-directed,
// ended by the end of the file or a line that is not an integer and a real.

/// Reads the orbital-list style and completes it with HAMFILL1.
void KEYHAM1(JobState& job, GvbRun& run);
/// Reads the sequential style and completes it with HAMFILL2.
void KEYHAM2(JobState& job);
/// Counts and maps of the orbital-list style: ncore from the electrons left for the core.
void HAMFILL1(JobState& job, const GvbRun& run);
/// Counts and maps of the sequential style: nelec from the shells' occupations.
void HAMFILL2(JobState& job);

}  // namespace torvex
