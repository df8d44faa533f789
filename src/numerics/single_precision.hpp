#pragma once

namespace torvex {

/// A threshold that the package keeps as a single-precision constant, taken into double
/// arithmetic: the value of the float nearest the decimal (1e-8f is 9.99999994e-9), not the decimal
/// itself. Every such constant is written `widened(...f)`, so that a reader sees it is meant.
constexpr double widened(float value) {
  return static_cast<double>(value);
}

}  // namespace torvex
