#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex::test {

// Grid column arrays for the kernel tests: random values on the block's points and NaN on the rows
// beyond them, so that a kernel that reads a stale row yields NaN and one that writes there is seen.
inline constexpr double stale = std::numeric_limits<double>::quiet_NaN();

struct PointArray {
  std::size_t ld = 128, points = 0, columns = 0;
  std::vector<double> storage;

  PointArray(std::size_t ld_, std::size_t points_, std::size_t columns_, std::mt19937& engine)
      : ld(ld_), points(points_), columns(columns_), storage(ld_ * columns_, stale) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t k = 0; k < columns; ++k)
      for (std::size_t g = 0; g < points; ++g) storage[g + ld * k] = uniform(engine);
  }
  MatrixView view() { return {storage.data(), points, columns, ld}; }
  ConstMatrixView view() const { return {storage.data(), points, columns, ld}; }
  double operator()(std::size_t g, std::size_t k) const { return storage[g + ld * k]; }
  /// Every row beyond the points still holds its NaN.
  bool rows_beyond_untouched() const {
    for (std::size_t k = 0; k < columns; ++k)
      for (std::size_t g = points; g < ld; ++g)
        if (!std::isnan(storage[g + ld * k])) return false;
    return true;
  }
};

inline std::vector<double> random_values(std::size_t n, std::mt19937& engine) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = uniform(engine);
  return v;
}

/// A per-point vector of `points` values followed by NaN up to ld.
inline std::vector<double> point_vector(std::size_t ld, std::size_t points, std::mt19937& engine) {
  std::vector<double> v = random_values(ld, engine);
  for (std::size_t g = points; g < ld; ++g) v[g] = stale;
  return v;
}

/// A plain sum in long double with the sum of the magnitudes of its terms, which bounds the
/// rounding of any order of summation in double: |error| <= terms x 2^-53 x magnitude.
struct PlainSum {
  long double value = 0, magnitude = 0;
  void add(long double term) {
    value += term;
    magnitude += std::fabs(term);
  }
};

/// `got` agrees with the plain sum to the rounding of a few hundred terms.
inline void expect_sum(double got, const PlainSum& sum) {
  EXPECT_NEAR(got, static_cast<double>(sum.value), 1e-14 * static_cast<double>(sum.magnitude));
}

/// The sizes of the tests: the unrolled shells s, p, sp, d, f, and sizes that take the general loops.
inline const std::vector<std::size_t> shell_sizes{1, 2, 3, 4, 5, 6, 10, 15};
/// Point counts: none, one, fewer than one step of the unrolled kernels (4 or 16 points), whole
/// steps with a remainder, a full block.
inline const std::vector<std::size_t> point_counts{0, 1, 7, 37, 128};

}  // namespace torvex::test
