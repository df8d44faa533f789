#pragma once

#include <array>
#include <span>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

/// The Cartesian components of one shell code L (l = L - 1) in the package's stored order: the
/// powers (lx, ly, lz) of component i of x^lx y^ly z^lz, and its normalisation factor N(L, i) that
/// the basis functions carry relative to the bare monomial.
struct ShellComponents {
  std::span<const std::array<int, 3>> powers;
  std::span<const double> normalisation;

  int count() const { return static_cast<int>(powers.size()); }
  int l() const { return powers.empty() ? 0 : powers[0][0] + powers[0][1] + powers[0][2]; }
};

/// The components of shell code L (1 s, 2 p, ...) as the job's angular tables hold them
/// (powers stored plus one, 153 components by 17 codes by 3 directions; factors 153 by 17).
struct OwnedShellComponents {
  std::vector<std::array<int, 3>> powers;
  std::vector<double> normalisation;
  ShellComponents view() const { return {powers, normalisation}; }
};
OwnedShellComponents shell_components(const JobState& job, int L);

/// The powers of the components of angular momentum l in the package's order: p x, y, z; d xx, yy,
/// zz, xy, xz, yz; f xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz; from g on by ascending
/// power of x, then of y (g zzzz, yzzz, ..., xxxy, xxxx), the order of the job's angular tables.
std::vector<std::array<int, 3>> package_component_powers(int l);

}  // namespace torvex
