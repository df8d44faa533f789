#pragma once

// The auxiliary values that start the Hermite recursion of a batch of primitive quartets:
//   [0]^(m) = sqrt(2/pi) PREF W^(m + 1/2) F_m(T),  m = 0..mmax-1,
// with W = 2 rho = 1/(1/(2p) + 1/(2q)) for bra and ket exponent sums p and q, T = rho |Q - P|^2 and
// PREF the quartet's prefactor. Every array is a batch: rows are quartets, columns are orders
// (column m holds [0]^(m)), so the quartet index is innermost and contiguous.

#include <span>

#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// The auxiliary values of orders 0..columns-1 for T >= 0, from the Boys table by one linear
/// interpolation per quartet and order on x = points/(T + 1). Where T > 1 the table holds
/// T^(m+1/2) F_m(T), whose power is carried by (W/T)^(m+1/2), so no power function runs; the
/// orders are a chain of products by W. T, PREF and W are only read.
void CALC0M(std::span<const double> T, std::span<const double> prefactor, std::span<const double> W,
            const BoysTable& boys, MatrixView values);

/// As CALC0M with the prefactor 1, for pair data scaled per quartet later (SCALE0M); returns the
/// table variable x = points/(T + 1) of every quartet in `table_variable`.
void CALC0MB(std::span<const double> T, std::span<double> table_variable, std::span<const double> W,
             const BoysTable& boys, MatrixView values);

/// Ends the run when a class needs `orders` auxiliary orders (its L + 1) and the Boys table holds
/// fewer: " class needs Boys order L above the table's ...".
void check_boys_orders(int orders, const BoysTable& boys);

/// Multiplies every order of the auxiliary values of quartet i by factor(i).
void SCALE0M(std::span<const double> factor, MatrixView values);

/// The one-centre values, T = 0 for every quartet: sqrt(2/pi) PREF W^(m+1/2) / (2m + 1), the
/// factor taken from the table's point at T = 0.
void CALC0M1C(std::span<const double> prefactor, std::span<const double> W, const BoysTable& boys,
              MatrixView values);

}  // namespace torvex
