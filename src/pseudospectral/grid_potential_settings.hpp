#pragma once

#include <memory>

#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/potential_job.hpp"
#include "integrals/potential/recursion_tables.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The settings of the potential integrals at the grid points of a build: the Boys table with the
/// far cut-off -ln of the job's potential cut-off, and the work sizes of the atoms' blocks in the
/// job's component order. The settings point into the table and the sizes, so the object stays
/// where it was made.
class GridPotentialSettings {
 public:
  GridPotentialSettings(const JobState& job, const PotentialAtoms& atoms);
  GridPotentialSettings(const GridPotentialSettings&) = delete;
  GridPotentialSettings& operator=(const GridPotentialSettings&) = delete;

  const PotentialSettings& settings() const { return settings_; }
  const PotentialWorkSizes& sizes() const { return *sizes_; }

 private:
  PotentialProgramState state_;
  std::unique_ptr<PotentialWorkSizes> sizes_ = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings_;
};

}  // namespace torvex
