#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace torvex {

/// The size of the Boys table every program builds and every integral code reads: N = 10000
/// intervals on x = N / (T + 1), orders 0..15. Readers that index the stored values directly take
/// both from here.
inline constexpr int boys_points = 10000;
inline constexpr int boys_orders = 16;

/// The Boys function table: F_nu(T) = integral_0^1 t^(2 nu) exp(-T t^2) dt for nu = 0..orders-1,
/// tabulated on x = N / (T + 1) at the points j = 0..N+1 (N = 10000 in every program).
///
/// Layout: column nu holds the N + 2 values of order nu consecutively (element nu * (N + 2) + j).
/// For T <= 1 (j >= N/2) a column holds F_nu(T); for T > 1 it holds the bounded, scaled value
/// T^(nu + 1/2) F_nu(T) = gamma(nu + 1/2, T) / 2. j = 0 (T infinite) holds Gamma(nu + 1/2) / 2,
/// j = N (T = 0) holds 1 / (2 nu + 1), and the guard point j = N + 1 repeats j = N so that a reader
/// may always interpolate between j and j + 1.
///
/// `FNU` returns it; it is built once per program and only read after that.
class BoysTable {
 public:
  BoysTable() = default;
  BoysTable(int points, int orders)
      : points_(points), orders_(orders), values_(static_cast<std::size_t>(points + 2) * orders) {}

  int points() const { return points_; }
  int orders() const { return orders_; }
  std::size_t leading_dimension() const { return static_cast<std::size_t>(points_) + 2; }

  /// The stored value at point j of order nu (both 0-based).
  double stored(int j, int nu) const {
    return values_[static_cast<std::size_t>(nu) * leading_dimension() + j];
  }
  double& stored(int j, int nu) { return values_[static_cast<std::size_t>(nu) * leading_dimension() + j]; }
  /// The N + 2 stored values of order nu.
  std::span<const double> column(int nu) const {
    return {values_.data() + static_cast<std::size_t>(nu) * leading_dimension(), leading_dimension()};
  }
  std::span<const double> values() const { return values_; }

  /// F_nu(T) for T >= 0 by linear interpolation, the one way every integral code reads the table:
  ///   x = N / (T + 1), j = trunc(x), f = x - j, v = t(j) + f (t(j + 1) - t(j)),
  /// and v / T^(nu + 1/2) when T > 1. Absolute error about 2e-9 for order 0 up to 5e-8 for order 15;
  /// the slope is far less accurate, so take no finite differences of it.
  /// Branch-free, so that a loop over points vectorises (given -fno-math-errno for the square root).
  [[gnu::always_inline]] inline double operator()(int nu, double T) const {
    const double* column = values_.data() + static_cast<std::size_t>(nu) * leading_dimension();
    const double x = points_ / (T + 1.0);
    const int j = static_cast<int>(x);
    const double f = x - j;
    const double v = column[j] + f * (column[j + 1] - column[j]);
    // T^(nu + 1/2) beyond T = 1 and 1 up to it, from the four bits of nu (nu < 16), by selects
    // rather than branches.
    const double t = T > 1.0 ? T : 1.0;
    const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const double power = std::sqrt(t) * ((nu & 1) ? t : 1.0) * ((nu & 2) ? t2 : 1.0) * ((nu & 4) ? t4 : 1.0) *
                         ((nu & 8) ? t8 : 1.0);
    return v / power;
  }

 private:
  int points_ = 0;
  int orders_ = 0;
  std::vector<double> values_;
};

/// Fills the Boys table of `orders` orders on `points` + 2 points (the programs take the defaults).
/// Every value is exact to a few units in the last place: the top order comes from its convergent
/// series e^(-T) sum_k (2T)^k / ((2n+1)(2n+3)...(2n+2k+1)) and the lower ones from the stable
/// downward recursion F_(n-1) = (2T F_n + e^(-T)) / (2n - 1) for T <= 40; beyond that order 0 comes
/// from the error function and the others from the upward recursion, which is stable there.
BoysTable FNU(int points = boys_points, int orders = boys_orders);

/// gamma(a, x) = integral_0^x t^(a-1) e^(-t) dt, the lower incomplete gamma function without
/// normalisation, by its power series; a > 0, x >= 0. Stops the process (status 1) with
/// " GSERU : X < 0" for x < 0 or " GSERU : A too large, ITMAX too small " after 100 terms.
double GSERU(double a, double x);

/// Gamma(a, x) = integral_x^inf t^(a-1) e^(-t) dt, the upper incomplete gamma function without
/// normalisation, by its continued fraction; meant for x >= a + 1. Stops the process (status 1) with
/// " GCFU : A too large, ITMAX too small " after 100 iterations.
double GCFU(double a, double x);

/// gamma(a, x) from GSERU when x < a + 1, else gamma_a - GCFU(a, x); gamma_a = Gamma(a).
double GAMM(double a, double x, double gamma_a);

/// The older table builder: erf and the upward recursion for T > 1, the downward recursion from order
/// orders + 9 for T <= 1. Fatal for more than `boys_orders` orders or more than `boys_points` points; prints
/// a check of the end points when `print_check` (print level 148 of 2 or more) is set.
BoysTable FNUOLD(int points, int orders, bool print_check);

}  // namespace torvex
