/*
 * Fills a table of far-field values, one column per order, by upward recurrence from a single
 * square root per point; both public entry points run the same template and differ only in the
 * prefactor and the table's column stride.
 */
#include "two_electron/three_centre/classical_values.hpp"

#include <cmath>

namespace torvex {

namespace {

template <typename Prefactor>
void classical_values(std::size_t n, Prefactor&& prefactor, std::span<const double> distance_squared,
                      MatrixView values, int highest_order) {
  // Each distance must be positive, as it is both rooted and divided by.
  for (std::size_t i = 0; i < n; ++i) values(i, 0) = prefactor(i) / std::sqrt(distance_squared[i]);
  // Orders must ascend, since each column is built from the one before. With P = 2 and X = 4 the
  // columns are 1, 0.25 and 0.1875.
  for (int m = 1; m <= highest_order; ++m) {
    const auto column = static_cast<std::size_t>(m);
    const double odd = 2.0 * m - 1.0;
    for (std::size_t i = 0; i < n; ++i) values(i, column) = odd * values(i, column - 1) / distance_squared[i];
  }
}

}  // namespace

// The prefactor's length sets the point count, so the distances must be at least as many.
void CLC0MCL3(std::span<const double> prefactor, std::span<const double> distance_squared, MatrixView values,
              int highest_order) {
  classical_values(
      prefactor.size(), [&](std::size_t i) { return prefactor[i]; }, distance_squared, values, highest_order);
}

// Columns lie 225 apart whatever n is, so more points would run into the next order's column.
void CLC0MCL2(std::span<const double> distance_squared, std::span<double> values, int highest_order) {
  const std::size_t n = distance_squared.size();
  classical_values(
      n, [](std::size_t) { return 1.0; }, distance_squared,
      MatrixView(values.data(), n, static_cast<std::size_t>(highest_order + 1), classical_table_rows),
      highest_order);
}

}  // namespace torvex
