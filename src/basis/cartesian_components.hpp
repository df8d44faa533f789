#pragma once

#include <array>
#include <span>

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

}  // namespace torvex
