#pragma once

#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// VORNAC: the Coulomb potential u(g) = sum_mn D_mn <m| 1/|r - g| |n> of the symmetric nbf x nbf
/// density D at the points of one grid block, from the potential integrals of every atom and every
/// atom pair not skipped (rcut_table.pair_skip_flags). When int_options(175) is below 2 the
/// integrals are screened with 0.001 times the pair's block density maxima, else not.
std::vector<double> VORNAC(const JobState& job, const GridBlockRecord& block, ConstMatrixView density);

}  // namespace torvex
