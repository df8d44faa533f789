#pragma once

#include <cstddef>
#include <span>

namespace torvex {

/// Number of Cartesian components of angular momentum l: (l+1)(l+2)/2.
constexpr int cartesian_count(int l) {
  return (l + 1) * (l + 2) / 2;
}

/// Number of Cartesian components of angular code `code` (l + 1): 1, 3, 6, 10, ...
constexpr int components_of_code(int code) {
  return cartesian_count(code - 1);
}

/// One contracted block of an atom, 0-based, as every integral kernel sees it.
///
/// `coefficients` already include each primitive's normalisation. An sp block (type 4) is an s and
/// a p shell sharing `exponents`: `coefficients` holds the s part and `p_coefficients` the p part;
/// its functions are the s function followed by x, y, z. The sp block of the derivative set has
/// exponents of its own in its p part (`p_exponents`, which is empty where they are shared). For
/// every other block the p spans are empty and the functions are the Cartesian components of `l`
/// in the package's order.
struct Block {
  int l = 0;               // angular momentum (1 for an sp block)
  int type = 1;            // number of functions: 1 s, 3 p, 4 sp, 6 d, 10 f, 15 g, ...
  int first_function = 0;  // 0-based index of the first function of the block
  std::span<const double> exponents;
  std::span<const double> coefficients;
  std::span<const double> p_coefficients;
  std::span<const double> p_exponents;

  /// The exponents of the p part of an sp block.
  std::span<const double> p_part_exponents() const { return p_exponents.empty() ? exponents : p_exponents; }

  bool is_sp() const { return type == 4; }
  std::size_t primitives() const { return exponents.size(); }
  int functions() const { return type; }
};

}  // namespace torvex
