#pragma once

#include <cmath>

namespace torvex::reference {

/// F_nu(T) = integral_0^1 t^(2 nu) exp(-T t^2) dt in long double, from the series
/// e^(-T) sum_k (2T)^k / ((2nu+1)(2nu+3)...(2nu+2k+1)), whose terms are all positive. Good to about
/// 1e-18 relative for T below 100 and 1e-15 up to T = 10000.
inline long double boys_function(int nu, long double T) {
  long double term = 1.0L / (2 * nu + 1);
  long double sum = term;
  for (long k = 1; k < 100000; ++k) {
    term *= 2.0L * T / (2 * nu + 2 * k + 1);
    sum += term;
    if (term < sum * 1e-21L) break;
  }
  return std::exp(-T) * sum;
}

}  // namespace torvex::reference
