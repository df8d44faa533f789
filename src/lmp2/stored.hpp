#pragma once

#include "lmp2/dense.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The rows x columns matrix under a strip label (the whole matrix, strip by strip).
lmp2::Matrix stored(const JobState& job, int label, int rows, int columns);
/// Stores a matrix under a strip label, replacing what was there.
void store(JobState& job, int label, const lmp2::Matrix& a);

}  // namespace torvex
