#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

/// The near atom pairs of a J/K build: pairs close enough that the analytic integrals correct the
/// grid for them. Square over the molecule's atoms, both orders and the diagonal set; 1-based
/// (i, j) as the package numbers atoms. Built by SPREAD for each build and not saved.
class NearPairFlags {
 public:
  NearPairFlags() = default;
  explicit NearPairFlags(int natoms) : natoms_(natoms), flags_(static_cast<std::size_t>(natoms) * natoms) {}

  int natoms() const { return natoms_; }
  bool near(int i, int j) const { return flags_.at(index(i, j)) != 0; }
  std::int32_t operator()(int i, int j) const { return flags_.at(index(i, j)); }
  std::int32_t& operator()(int i, int j) { return flags_.at(index(i, j)); }

 private:
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(natoms_) * static_cast<std::size_t>(j - 1);
  }
  int natoms_ = 0;
  std::vector<std::int32_t> flags_;
};

/// The radius of each of the 13 radius classes: 1.43 (as single precision), or real_options(270 + s)
/// for class s when that is above 1e-5.
std::array<double, 13> class_radii(const JobState& job);

/// SPREAD: the near atom pairs. For every ordered pair (i, j), the diagonal included, with R their
/// distance and t the "ab dist k." cut-off: in distance mode (int_options(269) < 0) near when
/// R < t; otherwise near when (r(i) + r(j)) R / (s(i) + s(j)) < t, r the radius of the element's
/// radius class and s the atom's spread (geometry_extras.atom_radii), a ratio that is not a number
/// counting as near, and also when t > 0.001 and forced_near_pairs(i, j) is 1. With
/// int_options(17) = 1 a pair with an atom beyond Z = 10 is near as well when R < 8. Print level
/// 183 at 2 prints the table. An element outside the radius table ends the run.
NearPairFlags SPREAD(const JobState& job);

}  // namespace torvex
