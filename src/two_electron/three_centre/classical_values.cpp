#include "two_electron/three_centre/classical_values.hpp"

#include <cmath>

namespace torvex {

void CLC0MCL3(std::span<const double> prefactor, std::span<const double> distance_squared, MatrixView values,
              int highest_order) {
  const std::size_t n = prefactor.size();
  for (std::size_t i = 0; i < n; ++i) values(i, 0) = prefactor[i] / std::sqrt(distance_squared[i]);
  for (int m = 1; m <= highest_order; ++m) {
    const auto column = static_cast<std::size_t>(m);
    const double odd = 2.0 * m - 1.0;
    for (std::size_t i = 0; i < n; ++i) values(i, column) = odd * values(i, column - 1) / distance_squared[i];
  }
}

}  // namespace torvex
