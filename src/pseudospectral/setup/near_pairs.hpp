#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace torvex
