#pragma once

#include <random>
#include <vector>

namespace torvex::testing {

/// `count` values drawn uniformly from [-1, 1) by a generator seeded with `seed`.
inline std::vector<double> random_values(std::size_t count, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = value(engine);
  return v;
}

}  // namespace torvex::testing
