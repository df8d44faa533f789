/*
 * Computes factorials and binomial coefficients by two routes: exact integers from a table and a
 * running product, and rounded exponentials of log-gamma differences. Arguments out of range and
 * results too large for 32 bits end in fatal.
 */
#include "numerics/factorials.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr std::array<std::int32_t, 13> factorials = [] {
  std::array<std::int32_t, 13> f{};
  f[0] = 1;
  for (int j = 1; j < 13; ++j) f[j] = j * f[j - 1];
  return f;
}();

constexpr double int32_max = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int32_t INFACT(int n) {
  if (n < 0) fatal("futil: infact: factorial of negative int");
  if (n >= static_cast<int>(factorials.size())) fatal("futil: infact: factorial too large for an integer", n);
  return factorials[n];
}

std::int32_t MBINCO(int n, int k) {
  if (n < 0 || k < 0 || n - k < 0) fatal("futil: infact: factorial of negative int");
  // C(n, k) = prod_(i=1..k) (n - k + i) / i, every partial product an exact binomial coefficient.
  const int m = k < n - k ? k : n - k;
  std::int64_t c = 1;
  for (int i = 1; i <= m; ++i) {
    // Multiplying before dividing keeps the division exact: C(5, 2) runs 1, 1 * 4 / 1 = 4, 4 * 5 /
    // 2 = 10.
    c = c * (n - m + i) / i;
    // Partial products only grow, so one above the limit already decides the result; testing at
    // every step also keeps the next 64-bit product from overflowing.
    if (c > std::numeric_limits<std::int32_t>::max())
      fatal("futil: mbinco: binomial coefficient too large for an integer", n, k);
  }
  return static_cast<std::int32_t>(c);
}

double GAMMALN(double x) {
  static constexpr double c[6] = {76.18009173,  -86.50532033,  24.01409822,
                                  -1.231739516, 0.00120858003, -5.36382e-06};
  double y = x - 1.0;
  double t = y + 5.5;
  t = (y + 0.5) * std::log(t) - t;
  double s = 1.0;
  for (double cj : c) {
    y += 1.0;
    s += cj / y;
  }
  return t + std::log(2.50662827465 * s);
}

double FACTLN(int n) {
  if (n < 0) fatal("futil: factln: factorial of negative int");
  return GAMMALN(n + 1.0);
}

std::int32_t NBINCO(int n, int k) {
  if (n < 0 || k < 0 || n - k < 0) fatal("futil: factln: factorial of negative int");
  const double value = std::round(std::exp(FACTLN(n) - FACTLN(k) - FACTLN(n - k)));
  // The negated comparison also rejects a NaN, which value > int32_max would let through to the
  // cast.
  if (!(value <= int32_max)) fatal("futil: nbinco: binomial coefficient too large for an integer", n, k);
  return static_cast<std::int32_t>(value);
}

}  // namespace torvex
