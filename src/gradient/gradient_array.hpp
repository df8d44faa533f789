#pragma once

#include <array>
#include <cstddef>

namespace torvex {

inline constexpr int gradient_atoms = 200;

/// A gradient term: +dE/dR in hartree/bohr for 200 atoms x 3 directions (0 x, 1 y, 2 z), the
/// atom index fastest, as the package stores it. Element (atom, c) is 0-based here.
struct Gradient {
  std::array<double, 3 * gradient_atoms> values{};

  double& operator()(int atom, int direction) {
    return values.at(static_cast<std::size_t>(atom + gradient_atoms * direction));
  }
  double operator()(int atom, int direction) const {
    return values.at(static_cast<std::size_t>(atom + gradient_atoms * direction));
  }
};

}  // namespace torvex
