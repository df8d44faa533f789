#pragma once

// What several benchmarks share: reproducible random inputs.

#include <cstddef>
#include <random>
#include <vector>

namespace torvex::bench {

/// `count` values uniform in (-1, 1), the same for the same seed.
inline std::vector<double> random_values(std::size_t count, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> v(count);
  for (double& x : v) x = value(engine);
  return v;
}

}  // namespace torvex::bench
