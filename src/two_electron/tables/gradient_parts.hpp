#pragma once

#include <array>
#include <cstddef>

#include "gradient/gradient_array.hpp"

namespace torvex {

/// The eight partial gradients of the two-electron step of the LMP2 gradient (hartree/bohr, 200
/// atoms x 3 each). The analytic derivative integrals add into the six class parts, the grid part
/// of the J/K build into the last two; the gradient step zeroes them before each pass and sums them.
enum class GradientPart : std::size_t {
  aabb_coulomb = 1,
  aabb_exchange = 2,
  aabc_coulomb = 3,
  aabc_exchange = 4,
  abab_coulomb = 5,
  abab_exchange = 6,
  grid_coulomb = 7,
  grid_exchange = 8,
};

struct GradientParts {
  static constexpr std::size_t count = 8;
  static constexpr std::size_t class_parts = 6;  // the analytic ones, parts 1..6

  std::array<Gradient, count> parts{};

  Gradient& operator[](GradientPart p) { return parts[static_cast<std::size_t>(p) - 1]; }
  const Gradient& operator[](GradientPart p) const { return parts[static_cast<std::size_t>(p) - 1]; }
  /// The analytic part of a class (0 aabb, 1 aabc, 2 abab) for J or K.
  static constexpr GradientPart class_part(int integral_class, bool exchange) {
    return static_cast<GradientPart>(static_cast<std::size_t>(2 * integral_class + (exchange ? 2 : 1)));
  }

  void clear() { parts = {}; }
  void clear_classes() {
    for (std::size_t p = 0; p < class_parts; ++p) parts[p] = {};
  }
};

}  // namespace torvex
