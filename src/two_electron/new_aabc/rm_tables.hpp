#pragma once

// The Hermite integrals of a bc primitive pair seen from an atom a, as linear combinations of the
// zero-order values of the pair:
//
//   R_r = sum_m c_r(m) [0]^(m),      r = (t, u, v) of level t + u + v >= 1, m = 1..Lmax.
//
// The coefficients depend on P - A alone, so one table serves every aa primitive product (whose
// exponent enters only through [0]^(m)). They follow from the downward recursion
//
//   R^(n)_(new) = PA_d R^(n+1)_(new - 1_d) - (e - 1) R^(n+1)_(new - 2_d),
//
// d the first direction with a non-zero index (x, then y, then z) and e that index: R_x = PA_x [0]^(1),
// R_xx = PA_x^2 [0]^(2) - [0]^(1), R_xxx = PA_x^3 [0]^(3) - 3 PA_x [0]^(2).
//
// Layout: the components of levels 1..Lmax, level after level, each in the standard order
// (descending t, then u), so component r is column r of an R array without its order-0 column.
// A column keeps only the orders that occur, each in a slot of its own; marker(m, r) is that slot
// (1-based) or 0. Slots are taken in ascending order of m, except on level 2, where the product term
// (order m + 1 of the level below) comes first and the -1 of the order-0 value second.

#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The (r, m) table of `rows` rows (primitive pairs times entries, the row fastest) for the orders
/// 1..`orders` (Lmax). values is (rows, components, slots), markers (orders, components); the
/// caller sizes both with `components_for` and `slots_for`.
struct RmTable {
  int rows = 0;
  int orders = 0;  // Lmax
  int slots = 0;
  std::span<double> values;
  std::span<std::int32_t> markers;

  int components() const { return components_for(orders); }
  /// The coefficients of component r (0-based column) in slot s (1-based, as the markers hold it).
  std::span<double> slot(int r, int s) const {
    const auto n = static_cast<std::size_t>(rows);
    const auto column = static_cast<std::size_t>(r) +
                        static_cast<std::size_t>(components()) * static_cast<std::size_t>(s - 1);
    return values.subspan(column * n, n);
  }
  std::span<const double> slot_values(int r, int s) const { return slot(r, s); }
  /// The slot of order m (1..orders) in column r, 0 when the order does not enter.
  std::int32_t& marker(int m, int r) const {
    return markers[static_cast<std::size_t>(m - 1) +
                   static_cast<std::size_t>(orders) * static_cast<std::size_t>(r)];
  }

  /// Hermite components of levels 1..Lmax: H(Lmax).
  static constexpr int components_for(int orders) { return hermite_cumulative_count(orders + 1) - 1; }
  /// The most slots a column of levels up to Lmax takes: floor(Lmax / 2) + 1, 0 when Lmax is 0.
  static int slots_for(int orders);
};

/// Fills `table` for the rows of `pa` (rows x 3: x, y, z of P - A). Nothing is written when Lmax is
/// 0. Slots that no marker names keep what they held.
void CALPMR(ConstMatrixView pa, const RmTable& table);

/// Zeroes the coefficients of the table (only its own words).
void PMRZERO(const RmTable& table);

/// Writes the first slot of row 2 of every column on the log ("Pmr(2,ir,1)", the 1-based column,
/// the value), for looking at a table by eye.
void PRINTME(const RmTable& table);

}  // namespace torvex
