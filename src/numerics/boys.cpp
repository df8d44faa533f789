#include "numerics/boys.hpp"

#include <cmath>
#include <numbers>

namespace torvex {

namespace {

// Below this T the top order comes from its series and the rest by downward recursion; above it
// order 0 comes from erf and the rest by upward recursion, whose subtraction loses nothing there.
constexpr double upward_from = 40.0;

// F_n(T) = e^(-T) sum_k (2T)^k / ((2n+1)(2n+3)...(2n+2k+1)): every term positive, summed until the
// terms no longer change the sum.
double boys_series(int n, double T) {
  double term = 1.0 / (2 * n + 1);
  double sum = term;
  for (int k = 1; k < 2000; ++k) {
    term *= 2.0 * T / (2 * n + 2 * k + 1);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return std::exp(-T) * sum;
}

// The stored values of all orders at one point of T in (0, upward_from].
void fill_by_downward_recursion(BoysTable& table, int j, double T) {
  const int top = table.orders() - 1;
  const double e = std::exp(-T);
  double F = boys_series(top, T);
  table.stored(j, top) = F;
  for (int nu = top; nu > 0; --nu) {
    F = (2.0 * T * F + e) / (2 * nu - 1);
    table.stored(j, nu - 1) = F;
  }
  if (T > 1.0) {
    double scale = std::sqrt(T);
    for (int nu = 0; nu <= top; ++nu) {
      table.stored(j, nu) *= scale;
      scale *= T;
    }
  }
}

// G_nu = T^(nu+1/2) F_nu: G_0 = (sqrt(pi)/2) erf(sqrt T), G_nu = ((2nu-1) G_(nu-1) - T^(nu-1/2) e^(-T)) / 2.
void fill_by_upward_recursion(BoysTable& table, int j, double T) {
  const double log_T = std::log(T);
  double G = 0.5 * std::sqrt(std::numbers::pi) * std::erf(std::sqrt(T));
  table.stored(j, 0) = G;
  for (int nu = 1; nu < table.orders(); ++nu) {
    G = ((2 * nu - 1) * G - std::exp((nu - 0.5) * log_T - T)) / 2.0;
    table.stored(j, nu) = G;
  }
}

}  // namespace

BoysTable FNU(int points, int orders) {
  BoysTable table(points, orders);
  for (int j = 1; j < points; ++j) {
    const double T = static_cast<double>(points - j) / j;
    if (T > upward_from) {
      fill_by_upward_recursion(table, j, T);
    } else {
      fill_by_downward_recursion(table, j, T);
    }
  }
  // Closed forms: T infinite gives Gamma(nu + 1/2) / 2, T = 0 gives 1 / (2 nu + 1).
  double half_gamma = 0.5 * std::sqrt(std::numbers::pi);
  for (int nu = 0; nu < orders; ++nu) {
    if (nu > 0) half_gamma *= nu - 0.5;
    table.stored(0, nu) = half_gamma;
    table.stored(points, nu) = 1.0 / (2 * nu + 1);
    table.stored(points + 1, nu) = 1.0 / (2 * nu + 1);
  }
  return table;
}

}  // namespace torvex
