#include "numerics/inverse_sqrt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace torvex {
namespace {

// Against the root in long double, over the whole range the point kernels meet (squared
// distances and T = p r^2 from 1e-300 to 1e300) and at the exact powers of four, where the
// start's error is largest and smallest: within two units in the last place.
TEST(InverseSqrt, IsWithinTwoUnitsInTheLastPlace) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-300.0, 300.0);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  double worst = 0.0;
  const auto check = [&](double x) {
    const long double exact = 1.0L / std::sqrt(static_cast<long double>(x));
    worst = std::max(worst, static_cast<double>(std::fabs((inverse_sqrt(x) - exact) / exact)));
  };
  for (int n = 0; n < 200000; ++n) check(mantissa(random) * std::pow(10.0, exponent(random)));
  for (int e = -500; e <= 500; ++e) {
    check(std::ldexp(1.0, e));
    check(std::nextafter(std::ldexp(1.0, e), 0.0));
  }
  EXPECT_LE(worst, 2 * std::numeric_limits<double>::epsilon());
}

}  // namespace
}  // namespace torvex
