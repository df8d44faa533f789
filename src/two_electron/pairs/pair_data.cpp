/*
 * Runs the pair set-up in dependency order: the basis view feeds the pair lists and cut-offs, and
 * EQUIVAP takes all three.
 */
#include "two_electron/pairs/pair_data.hpp"

namespace torvex {

ShellPairData build_shell_pair_data(const JobState& job, bool derivative_mode) {
  ShellPairData data;
  data.basis = pair_basis_of(job, derivative_mode);
  data.lists = ATPR(data.basis);
  data.cutoffs = SETAPCUT(job.keycut_settings[KeycutSetting::contraction_cutoff], data.basis);
  EQUIVAP(data.cutoffs, data.basis, data.lists);
  return data;
}

}  // namespace torvex
