#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "numerics/bit_select.hpp"

namespace torvex {

namespace exponential_detail {

/// 1/k! for k = 2..13, the Taylor coefficients of exp. k! is exact in a double up to 18!, so each
/// quotient is correctly rounded.
inline constexpr std::array<double, 12> exp_taylor_coefficients = [] {
  std::array<double, 12> c{};
  double factorial = 1.0;
  for (int k = 2; k <= 13; ++k) {
    factorial *= k;
    c[static_cast<std::size_t>(k - 2)] = 1.0 / factorial;
  }
  return c;
}();

/// 2^k for an integer-valued k from -1022 to 1023: adding 1.5 2^52 + 1023 puts k + 1023 into the
/// low bits of the sum, and the shift moves them into the exponent field.
[[gnu::always_inline]] inline double power_of_two(double k) {
  constexpr double biased_shifter = 0x1.8p52 + 1023.0;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(k + biased_shifter) << 52);
}

}  // namespace exponential_detail

/// exp(x), within one unit in the last place of the true value from x = -746 (where it has long
/// been 0) to 709.78 (the largest double), subnormal results included. Below -746 and at -inf it
/// gives 0, above 710 and at +inf +inf, and NaN for NaN. It is a few plain operations on the value
/// and its bits with no branch, so that a loop over points or primitive pairs that calls it
/// vectorises, four values a step with AVX2, where the C library's exp is a call per value.
///
/// x = n ln 2 + r, n the nearest integer to x / ln 2 and |r| <= ln 2 / 2: the product n ln2_high is
/// exact (ln2_high has 32 significant bits and |n| <= 1076) and so is x - n ln2_high (the two are
/// within a factor two), and ln2_low carries the rest of ln 2 into r with one rounding, whose error
/// is formed as well. exp(r) is its Taylor series to r^13 (the remainder is below 5e-18), summed by
/// Horner's rule as 1 + (r + (r^2 q(r) + the error of r)), so that the last rounding is of 1 plus
/// a small correction: the largest error measured is 0.85 units in the last place. The scale 2^n is
/// applied in two halves, 2^n1 2^n2, each a normal power of two: the first product is exact, and a
/// result that underflows is rounded once, by the second.
[[gnu::always_inline]] inline double exponential(double x) {
  constexpr double lowest = -746.0, highest = 710.0;
  constexpr double shifter = 0x1.8p52;  // adding it rounds a double below 2^51 to an integer
  constexpr double inverse_ln2 = 0x1.71547652b82fep0;
  constexpr double ln2_high = 0x1.62e42feep-1;
  constexpr double ln2_low = 0x1.a39ef35793c76p-33;
  const auto& c = exponential_detail::exp_taylor_coefficients;

  const double n = (x * inverse_ln2 + shifter) - shifter;
  const double reduced = x - n * ln2_high;
  const double r = std::fma(-n, ln2_low, reduced);
  const double r_error = std::fma(-n, ln2_low, reduced - r);
  double q = c[11];
#pragma GCC unroll 11
  for (std::size_t k = 11; k-- > 0;) q = std::fma(q, r, c[k]);
  const double exp_r = 1.0 + (r + std::fma(q, r * r, r_error));
  const double n1 = (0.5 * n + shifter) - shifter;
  const double value =
      exp_r * exponential_detail::power_of_two(n1) * exponential_detail::power_of_two(n - n1);
  // Outside [lowest, highest] the scale is not a power of two; a NaN fails both tests and stays.
  constexpr double infinity = std::numeric_limits<double>::infinity();
  return bit_select(x < lowest, 0.0, bit_select(x > highest, infinity, value));
}

/// e[i] = exponential(x[i]) for i below x.size(); e may be x itself. Four values a step, the last
/// step padded with zeros, so that a short run (PREPREF's distinct pairs) is a vector step or two
/// rather than scalar code for its remainder.
[[gnu::always_inline]] inline void exponentials(std::span<const double> x, std::span<double> e) {
  constexpr std::size_t lanes = 4;
  const std::size_t n = x.size();
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes)
    for (std::size_t l = 0; l < lanes; ++l) e[i + l] = exponential(x[i + l]);
  if (i == n) return;
  std::array<double, lanes> rest;
  for (std::size_t l = 0; l < lanes; ++l) rest[l] = i + l < n ? x[i + l] : 0.0;
  for (std::size_t l = 0; l < lanes; ++l) rest[l] = exponential(rest[l]);
  for (std::size_t l = 0; l < lanes; ++l)
    if (i + l < n) e[i + l] = rest[l];
}

}  // namespace torvex
