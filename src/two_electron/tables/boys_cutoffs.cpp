#include "two_electron/tables/boys_cutoffs.hpp"

#include <cmath>
#include <numbers>

#include "numerics/single_precision.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// Both convergence tests use the single-precision 1e-14 of the original tables, widened.
constexpr double newton_tolerance = widened(1e-14f);
constexpr int max_newton_steps = 500;

}  // namespace

double GRAMMA(int m) {
  const double root_pi = std::sqrt(std::numbers::pi);
  if (m == 0) return root_pi;
  double g = root_pi / 2;
  for (int k = 2; k <= m; ++k) g *= k - 0.5;
  return g;
}

double CALCTCUT(double eps, int m, double start) {
  const double gamma = GRAMMA(m);
  const double target = gamma * eps;
  const double c = m - 0.5;
  double x = start;
  double f = std::pow(x, c) * std::exp(-x);
  double change = 0;
  for (int step = 0; step < max_newton_steps; ++step) {
    const double residual = f - target;
    const double slope = f * (c / x - 1);
    x -= residual / slope;
    // A vanishing slope or an overshoot below zero leaves no root to find: the same report as
    // a search that does not converge, at once rather than after 500 steps of NaN.
    if (!(x > 0) || !std::isfinite(x)) break;
    f = std::pow(x, c) * std::exp(-x);
    change = f - target - residual;
    if (std::abs(change) < newton_tolerance) return x;
    if (std::abs(residual / (slope * x)) < newton_tolerance) return x;
  }
  GIVEUP();
  out().list("inadequate convergence in 500 iterations, calctcut");
  out().format("(A,E15.7,I6,2X,E15.7,2X,2E15.7)", " eps,g,m,x0,error ", eps, m, gamma, x, change);
  SPLAT();
}

BoysCutoffs boys_cutoffs(double eps) {
  std::array<double, BoysCutoffs::orders> arguments{};
  double x = 3.0;
  for (int m = 0; m < BoysCutoffs::orders; ++m) {
    x = CALCTCUT(eps, m, x);
    arguments[static_cast<std::size_t>(m)] = x;
  }
  return BoysCutoffs(arguments);
}

}  // namespace torvex
