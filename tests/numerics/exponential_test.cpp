#include "numerics/exponential.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace torvex {
namespace {

// One value at a time, as scalar code: the sweeps below go through `exponentials`, whose loop is
// vectorised, and the two must agree to the bit.
[[gnu::noinline]] double scalar_exponential(double x) {
  return exponential(x);
}

// The error in units in the last place of the true value, taken in long double (11 more bits than
// a double): for a normal value the spacing of the doubles between its power of two and the next,
// for a subnormal 2^-1074.
double ulps(double x, double value) {
  const long double exact = std::exp(static_cast<long double>(x));
  int e = 0;
  std::frexp(exact, &e);
  const long double ulp = std::max(std::ldexp(1.0L, e - 53), std::ldexp(1.0L, -1074));
  return static_cast<double>(std::fabs(value - exact) / ulp);
}

struct Sweep {
  double worst = 0.0, worst_at = 0.0;
  void check(const std::vector<double>& x) {
    std::vector<double> e(x.size());
    exponentials(x, e);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Below ln 2^-1075 the true value rounds to 0, and the screens rely on a 0 there.
      if (x[i] < -745.1332191019412) {
        ASSERT_EQ(e[i], 0.0) << x[i];
      }
      const double u = ulps(x[i], e[i]);
      if (u > worst) {
        worst = u;
        worst_at = x[i];
      }
      ASSERT_EQ(std::bit_cast<std::uint64_t>(e[i]), std::bit_cast<std::uint64_t>(scalar_exponential(x[i])))
          << x[i];
    }
  }
};

// A dense sweep of the arguments the grid's loops pass (-746 to 0, 7.5 million points a little
// off a regular step), random arguments, and the edges: both sides of every point where the
// reduction changes n, of the subnormal and underflow limits, and near 0.
TEST(Exponential, IsWithinOneUnitInTheLastPlaceOverItsRange) {
  Sweep sweep;
  std::vector<double> x;
  for (double v = 0.0; v > -746.0; v -= 1.0e-4 * (1.0 + 1e-7)) x.push_back(v);
  sweep.check(x);
  x.clear();
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> argument(-746.0, 0.0), small(-40.0, 0.0);
  for (int n = 0; n < 1000000; ++n) {
    x.push_back(argument(random));
    x.push_back(-std::exp(small(random)));  // small arguments, down to e^-40
  }
  for (int n = -1076; n <= 0; ++n) {
    const double boundary = (n + 0.5) * std::log(2.0);
    double v = boundary;
    for (int k = 0; k < 8; ++k) v = std::nextafter(v, 0.0);
    for (int k = 0; k < 16; ++k) {
      x.push_back(v);
      v = std::nextafter(v, -1000.0);
    }
  }
  for (const double limit : {-708.3964185322641, -745.1332191019411, -744.4400719213812, -0.0, -1e-300,
                             -std::numeric_limits<double>::denorm_min(), -1e-17, -1.1e-16, -2.3e-16}) {
    double v = limit;
    for (int k = 0; k < 32; ++k) v = std::nextafter(v, 0.0);
    for (int k = 0; k < 64; ++k) {
      x.push_back(v);
      v = std::nextafter(v, -1000.0);
    }
  }
  sweep.check(x);
  EXPECT_LE(sweep.worst, 1.0) << "at " << sweep.worst_at;
  // The positive arguments, which no loop here passes, up to the largest double's.
  Sweep positive;
  x.clear();
  for (double v = 0.0; v < 709.78; v += 1.0e-3 * (1.0 + 1e-7)) x.push_back(v);
  positive.check(x);
  EXPECT_LE(positive.worst, 1.0) << "at " << positive.worst_at;
}

// The pair lists' screens compare products of these values with a cut-off, and a value above 1 or
// a step down where exp rises would let a pair through that a smaller argument stopped.
TEST(Exponential, IsAtMostOneAndMonotoneOverTheSweep) {
  std::vector<double> x;
  for (double v = 0.0; v > -746.0; v -= 3.7e-4) x.push_back(v);
  double tiny = -0.0;
  for (int k = 0; k < 100000; ++k) {
    x.push_back(tiny);
    tiny = std::nextafter(tiny, -1.0);
  }
  std::vector<double> e(x.size());
  exponentials(x, e);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_LE(e[i], 1.0) << x[i];
    if (i > 0 && x[i] < x[i - 1] && std::exp(x[i]) < std::exp(x[i - 1])) {
      ASSERT_LE(e[i], e[i - 1]) << x[i];
    }
  }
}

TEST(Exponential, UnderflowsToZeroAndKeepsTheSpecialValues) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // Below ln(2^-1075) the true value rounds to 0, and the screens rely on a 0 there.
  for (const double x : {-745.1332191019412, -745.2, -746.0, -800.0, -1e300, -infinity})
    EXPECT_EQ(scalar_exponential(x), 0.0) << x;
  EXPECT_EQ(scalar_exponential(-745.13), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(scalar_exponential(0.0), 1.0);
  EXPECT_EQ(scalar_exponential(-0.0), 1.0);
  EXPECT_EQ(scalar_exponential(infinity), infinity);
  EXPECT_EQ(scalar_exponential(710.0), infinity);
  EXPECT_LE(ulps(709.78, scalar_exponential(709.78)), 1.0);
  EXPECT_LE(ulps(1.0, scalar_exponential(1.0)), 1.0);
  EXPECT_TRUE(std::isnan(scalar_exponential(std::numeric_limits<double>::quiet_NaN())));
}

// Every length of run through the vector loop and its remainder, the result in place.
TEST(Exponential, RunsOfEveryLengthInPlace) {
  for (std::size_t n = 0; n <= 9; ++n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = -0.37 * static_cast<double>(i * i) - 0.01;
    std::vector<double> e = x;
    exponentials(e, e);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(e[i], scalar_exponential(x[i])) << n << " " << i;
  }
}

}  // namespace
}  // namespace torvex
