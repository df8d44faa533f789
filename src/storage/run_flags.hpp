#pragma once

#include <array>
#include <cstdint>

#include "state/job_state.hpp"

namespace torvex {

// The run flags: what a program tells the job driver when it ends. NEXTUP writes the text file
// "runflags" (unit 22) with list-directed statements, each starting a new line:
//   1. iout, iout2, log_unit
//   2. the two accumulated times
//   3. the program's own word (0; the solvation converged flag; -1 from the symmetry checks)
//   4. six flags (run_flag_words() below, first group)
//   5. thirty-four flags (second group)
//   6. real_options, int_options, print_levels (500 each)
// and between statements 5 and 6 the job's hand-off lines to unit 70, as (A80) lines, into
// whatever file unit 70 is connected to then. No hand-off lines leaves unit 70 untouched.

struct RunFlagWords {
  std::array<std::int32_t, 6> first{};
  std::array<std::int32_t, 34> second{};
};

/// Statements 4 and 5, including the four values computed from the job: the GVB pairs flagged 1,
/// whether entry 26 has a positive word, keyword 26, and whether any grid block is listed.
RunFlagWords run_flag_words(const JobState& job);

/// Writes "runflags" and the hand-off lines. A hand-off line count above 100, or more GVB pairs
/// than their list holds, is fatal before anything is written.
void NEXTUP(const JobState& job, int n);

}  // namespace torvex
