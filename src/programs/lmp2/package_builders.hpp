#pragma once

#include "lmp2/jk_builder.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The package's own J/K and two-electron gradient builds for the LMP2 programs, chosen by the job
// as its other programs choose them. J and K always come from JKMAKE0, which takes every quartet
// from the exact analytic integrals in a fully analytic job (jk_mode.fully_analytic = 1) and
// otherwise the grid part from the job's grid and the near-field quartets of the correction
// levels from the analytic integrals.

/// A grid job: J and K by JKMAKE0; the two-electron gradient's grid part by the grid passes, which
/// leave out the quartets that the levels correct, and its analytic part the exact derivative of
/// those quartets (zero at levels (0, 0)).
Lmp2Builders grid_lmp2_builders();

/// A fully analytic job: J and K by JKMAKE0, the two-electron gradient from every integral class.
Lmp2Builders analytic_lmp2_builders();

/// The builds of the job's J/K mode.
Lmp2Builders package_lmp2_builders(const JobState& job);

}  // namespace torvex
