#pragma once

#include <vector>

namespace torvex {

/// One function as piecewise polynomials in x itself on intervals of width 0.25: on interval k
/// (0-based, k = trunc(x / 0.25)) the value is sum over j of coefficients[first[k] + j] x^j,
/// j = 0 .. last[k] - first[k].
struct PiecewiseTable {
  double width = 0.25;
  double end = 0;  // first argument beyond the table
  std::vector<int> first;
  std::vector<int> last;
  std::vector<double> coefficients;
  double evaluate(double t) const;
};

/// The Dawson, error-function and Dawson-error tables (DAWT, ERRT, DAWERT).
struct SpecialFunctionTables {
  PiecewiseTable dawson;      // 40 intervals on [0, 10)
  PiecewiseTable dawson_erf;  // 40 intervals on [0, 10)
  PiecewiseTable erf;         // 20 intervals on [0, 4.86)
};

// Full-precision evaluations, used by the radial integrals (their recurrences magnify seed errors).

/// Dawson's integral F(x) = exp(-x^2) int_0^x exp(t^2) dt.
double dawson(double x);
/// D_E(x) = exp(-x^2) int_0^x exp(t^2) erf(t) dt (even in x).
double dawson_erf(double x);

/// Fill the tables from the full-precision functions: on each interval the polynomial of the
/// given degree through the Chebyshev points of the interval, written in powers of x.
void DAWT(SpecialFunctionTables& t);
void ERRT(SpecialFunctionTables& t);
void DAWERT(SpecialFunctionTables& t);

/// Table readings: F(x), erf(x), D_E(x); beyond the table the asymptotic forms (and sign(x)).
double GETDAWF(const SpecialFunctionTables& t, double x);
double GETERRF(const SpecialFunctionTables& t, double x);
double GETDAWERF(const SpecialFunctionTables& t, double x);

}  // namespace torvex
