#pragma once

#include "state/job_state.hpp"

namespace torvex {

// Tables of the job's basis on the printed output; they only read the job's basis tables. Shell
// j of atom a is column a, row j of the per-shell tables; its Cartesian components have the
// function type codes component_offset(l) + 1 .. + component_count(l), and component i its
// normalisation factor cart_norm(i, l). The function number of component i is nfsh + i.

/// Basis names, the shell table of the normal set and the coefficients of set 2.
void PRINTBF(const JobState& job);
/// The shell table and the coefficients of the second derivative set.
void PRINTBF1(const JobState& job);
/// The shell table and coefficients of the dealiasing functions (the shells of set 1).
void PRINTDF(const JobState& job);
/// Core electrons and the potential terms of every atom, projection by projection.
void PRINTECP(const JobState& job);
/// The atoms' shell, function, offset and block counts of the three sets, and the superblocks of set 2.
void PRINTBL(const JobState& job);

}  // namespace torvex
