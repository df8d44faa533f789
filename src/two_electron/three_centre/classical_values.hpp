#pragma once

// The multipole limit of the scaled Boys values. A ket primitive pair far from the bra atom sees
// the bra pair as a point: W^(m+1/2) F_m(W X) tends to (2m - 1)!! / (2 X^(m + 1/2)) sqrt(pi/2)
// times the prefactor, so that with the prefactor P folded in
//
//   [0]^(m) = P (2m - 1)!! / X^(m + 1/2),     [0]^(m) = (2m - 1) [0]^(m - 1) / X.

#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// F(i, m) = P(i) (2m - 1)!! / X(i)^(m + 1/2) for m = 0..M and the n = P.size() points (CLC0MCL3);
/// F has n rows (leading dimension n) and M + 1 columns. X is a squared distance, bohr^2.
void CLC0MCL3(std::span<const double> prefactor, std::span<const double> distance_squared, MatrixView values,
              int highest_order);

/// Rows of the older form's value table.
inline constexpr std::size_t classical_table_rows = 225;
/// The older form with P = 1 (CLC0MCL2); no program calls it. F(i, m) is at i + 225 m of `values`,
/// which holds at least 225 (M + 1) values; n = X.size() is at most 225.
void CLC0MCL2(std::span<const double> distance_squared, std::span<double> values, int highest_order);

}  // namespace torvex
