#pragma once

#include <bit>
#include <cstdint>

namespace torvex {

/// 1/sqrt(x) for a positive normal x, within two units in the last place of the correctly rounded
/// value, from multiplications alone: a vector square root costs several times a vector division
/// on the machines this runs on, and the point kernels take one per point and primitive pair.
/// The start halves the exponent by integer arithmetic on the bits (within 3.5 % of the root);
/// four Newton steps y <- y (3/2 - x y^2 / 2) each square the relative error (3.5e-2, 1.8e-3,
/// 5e-6, 4e-11, then rounding). Being a few plain operations on the bits and the value, a loop
/// over points of it vectorises. x = 0, a subnormal or a negative x give a finite number that is
/// not the root; callers select such points away.
[[gnu::always_inline]] inline double inverse_sqrt(double x) {
  constexpr std::uint64_t halving_start = 0x5FE6EB50C7B537A9;
  double y = std::bit_cast<double>(halving_start - (std::bit_cast<std::uint64_t>(x) >> 1));
  const double half = 0.5 * x;
  for (int step = 0; step < 4; ++step) y *= 1.5 - half * y * y;
  return y;
}

}  // namespace torvex
