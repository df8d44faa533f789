#pragma once

#include <functional>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// Builds the rows of a density-like matrix (nbf x nbf) that belong to the basis functions of one
/// atom (0-based): rows 0 .. nf(atom) - 1 of `rows`, columns 0 .. nbf - 1, become `factor` times
/// those rows. The one-electron gradient builds them from orbitals; other gradients (a relaxed
/// density) hand their own.
using AtomRows = std::function<void(int atom, double factor, MatrixView rows)>;

/// The two densities that the one-electron gradient terms contract with: the total density P
/// (closed-shell orbitals with weight 1, open-shell ones with their occupation factor) and the
/// energy-weighted density W, both in the convention that 4 P rows and -4 W rows give the
/// gradient with the half-derivative integrals of the derivative basis.
struct GradientDensities {
  AtomRows density;
  AtomRows energy_weighted;
};

}  // namespace torvex
