/*
 * Fills the Boys table, its cut-off and the work sizes first, because the settings made last are
 * built from all of them.
 */
#include "pseudospectral/grid_potential_settings.hpp"

#include <cmath>

namespace torvex {

GridPotentialSettings::GridPotentialSettings(const JobState& job, const PotentialAtoms& atoms) {
  state_.boys = FNU();
  state_.boys_far_cut = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);
  sizes_->tables.components = job_cartesian_components(job);
  NAISIZE(atoms.block_lists(), *sizes_);
  settings_ = potential_settings(job, state_, *sizes_);
}

}  // namespace torvex
