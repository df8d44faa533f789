#pragma once

#include <cstdint>

namespace torvex {

/// n! as a 4-byte integer. Fatal for n < 0 ("futil: infact: factorial of negative int") and for
/// n > 12, whose factorial does not fit ("futil: infact: factorial too large for an integer").
std::int32_t INFACT(int n);

/// The binomial coefficient n! / (k! (n-k)!), exact. Fatal as INFACT for a negative n, k or n - k,
/// and when the coefficient does not fit a 4-byte integer.
std::int32_t MBINCO(int n, int k);

/// ln(n!) = ln Gamma(n + 1) by the Lanczos approximation (about 1e-10 relative). Fatal for n < 0.
double FACTLN(int n);

/// ln Gamma(x) by the Lanczos approximation with shift 5.5 and six terms:
///   ln Gamma(x) = (y + 1/2) ln(y + 5.5) - (y + 5.5) + ln(2.50662827465 (1 + sum_j c_j / (y + j))), y = x
///   - 1.
/// The argument is not checked.
double GAMMALN(double x);

/// The binomial coefficient from FACTLN, rounded to the nearest integer. Fatal for n, k or n - k
/// negative, or a coefficient that does not fit a 4-byte integer.
std::int32_t NBINCO(int n, int k);

}  // namespace torvex
