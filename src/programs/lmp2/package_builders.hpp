#pragma once

#include "lmp2/jk_builder.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The package's own J/K and two-electron gradient builds for the LMP2 programs, chosen by the job
// as its other programs choose them: a fully analytic job (jk_mode.fully_analytic = 1) takes every
// Coulomb and exchange term from the exact analytic integrals, any other job from the
// pseudospectral build on its grid.

/// J and K by the pseudospectral build (JKMAKE0 over the job's grid, which leaves them under
/// labels 1001 and 1002), and the grid part of the two-electron gradient. Correction levels above
/// (0, 0) are refused by the build: the near-field corrections are not wired in here.
Lmp2Builders grid_lmp2_builders();

/// J and K from every integral class, built exactly. The analytic two-electron gradient is left
/// empty until the analytic derivative driver supplies it.
Lmp2Builders analytic_lmp2_builders();

/// The builds of the job's J/K mode.
Lmp2Builders package_lmp2_builders(const JobState& job);

}  // namespace torvex
