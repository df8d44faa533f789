#pragma once

#include <array>
#include <cstddef>

#include "state/fixed_table.hpp"

namespace torvex {

inline constexpr int gradient_atoms = 200;

/// A gradient term: +dE/dR in hartree/bohr for 200 atoms x 3 directions (0 x, 1 y, 2 z), the
/// atom index fastest, as the package stores it. Element (atom, c) is 0-based here.
struct Gradient {
  std::array<double, std::size_t{3} * gradient_atoms> values{};

  double& operator()(int atom, int direction) {
    return values.at(to_size(atom) + to_size(gradient_atoms) * to_size(direction));
  }
  double operator()(int atom, int direction) const {
    return values.at(to_size(atom) + to_size(gradient_atoms) * to_size(direction));
  }
};

}  // namespace torvex
