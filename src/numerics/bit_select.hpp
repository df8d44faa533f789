#pragma once

#include <bit>
#include <cstdint>

namespace torvex {

/// c ? a : b on the bits of the two values. Written as a plain selection, the compiler keeps a
/// comparison of doubles (which may trap) or the computing of a or b as a branch of its own, and a
/// loop with a branch does not vectorise; a select by bit masks has neither.
[[gnu::always_inline]] inline double bit_select(bool c, double a, double b) {
  const std::uint64_t mask = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                               (std::bit_cast<std::uint64_t>(b) & ~mask));
}

}  // namespace torvex
