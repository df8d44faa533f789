#pragma once

#include "state/job_state.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_basis.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"

namespace torvex {

/// The shell-pair data of one geometry, as the integral driver builds them on entry: the kinds'
/// blocks, their one-centre pair lists and the primitive-pair distance cut-offs. `basis` refers to
/// the job's basis tables, so the data must not outlive the job.
struct ShellPairData {
  PairBasis basis;
  AtomPairLists lists;
  PrimitivePairCutoffs cutoffs;
};

/// ATPR, SETAPCUT with the threshold of keycut setting 25 ("cucon"), and EQUIVAP.
ShellPairData build_shell_pair_data(const JobState& job, bool derivative_mode);

}  // namespace torvex
