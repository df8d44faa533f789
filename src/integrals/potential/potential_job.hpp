#pragma once

#include <vector>

#include "basis/block.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/point_set_driver.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The job's Cartesian component tables (cart_exponents, cart_norm) for codes 1..17.
CartesianComponents job_cartesian_components(const JobState& job);

/// The atoms of the job as the point-set integrals see them: per atom its blocks (the basis, or
/// the basis and the derivative set), their smallest exponents, and the views over both; with the
/// per-atom and per-pair tables of the point-set driver.
struct PotentialAtoms {
  std::vector<std::vector<Block>> blocks;
  std::vector<std::vector<double>> min_exponent;
  std::vector<AtomShells> atoms;
  std::vector<int> atom_flag;
  std::vector<double> atom_weight;

  PotentialAtoms(const JobState& job, ShellSet shells);
  PotentialAtoms(const PotentialAtoms&) = delete;
  PotentialAtoms& operator=(const PotentialAtoms&) = delete;

  std::vector<std::span<const Block>> block_lists() const;
  PointSetBasis point_set_basis(const JobState& job) const;
};

}  // namespace torvex
