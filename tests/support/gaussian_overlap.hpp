#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace torvex::testing {

// Overlaps of Cartesian Gaussians x^l y^m z^n exp(-a r^2) about their centres, by the binomial
// expansion about the Gaussian product centre and the moments of a one-dimensional Gaussian.

inline double double_factorial(int n) {
  double f = 1;
  for (int k = n; k > 1; k -= 2) f *= k;
  return f;
}

inline double binomial(int n, int k) {
  double b = 1;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

/// integral of (x - A)^la (x - B)^lb exp(-a (x - A)^2 - b (x - B)^2) dx.
inline double overlap_1d(int la, int lb, double A, double B, double a, double b) {
  const double p = a + b, P = (a * A + b * B) / p;
  double sum = 0;
  for (int i = 0; i <= la; ++i) {
    for (int j = 0; j <= lb; ++j) {
      const int n = i + j;
      if (n % 2 != 0) continue;
      const double moment =
          double_factorial(n - 1) / std::pow(2 * p, n / 2) * std::sqrt(std::numbers::pi / p);
      sum += binomial(la, i) * binomial(lb, j) * std::pow(P - A, la - i) * std::pow(P - B, lb - j) * moment;
    }
  }
  return std::exp(-a * b / p * (A - B) * (A - B)) * sum;
}

/// Overlap of two primitive monomial Gaussians.
inline double overlap_3d(const std::array<int, 3>& la, const std::array<double, 3>& A, double a,
                         const std::array<int, 3>& lb, const std::array<double, 3>& B, double b) {
  double s = 1;
  for (int d = 0; d < 3; ++d) s *= overlap_1d(la[d], lb[d], A[d], B[d], a, b);
  return s;
}

}  // namespace torvex::testing
