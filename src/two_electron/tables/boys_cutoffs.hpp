#pragma once

#include <array>

namespace torvex {

/// Gamma(m + 1/2) for m >= 0: sqrt(pi) (1/2)(3/2)...(m - 1/2).
double GRAMMA(int m);

/// The root x of x^(m - 1/2) e^(-x) = eps Gamma(m + 1/2) beyond the maximum of the left side, by
/// Newton's method from `start`: the Boys argument T beyond which the far-field form of F_m errs by
/// less than eps. Stops on a change of the residual or a relative step below 1e-14 (widened from
/// single precision); after 500 steps, or when the step leaves the positive reals, the run ends
/// with " inadequate convergence in 500 iterations, calctcut" and the values of the last step.
double CALCTCUT(double eps, int m, double start);

/// The Boys arguments T(0..15) of one accuracy eps, the cut-offs of the three-centre pair data.
class BoysCutoffs {
 public:
  static constexpr int orders = 16;
  BoysCutoffs() = default;
  explicit BoysCutoffs(const std::array<double, orders>& arguments) : arguments_(arguments) {}

  double operator[](int m) const { return arguments_.at(static_cast<std::size_t>(m)); }
  const std::array<double, orders>& arguments() const { return arguments_; }

 private:
  std::array<double, orders> arguments_{};
};

/// The cut-offs of accuracy eps (`keycut_settings` entry 28, which must be positive): T(0) from 3,
/// each later order from the root of the one before.
BoysCutoffs boys_cutoffs(double eps);

}  // namespace torvex
