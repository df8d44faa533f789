/*
 * Applies exponential to each element; e needs at least x.size() elements.
 */
#include "numerics/exponential.hpp"

namespace torvex {

void exponentials(std::span<const double> x, std::span<double> e) {
  for (std::size_t i = 0; i < x.size(); ++i) e[i] = exponential(x[i]);
}

}  // namespace torvex
