#pragma once

#include <array>
#include <functional>
#include <vector>

// Plain textbook nuclear-attraction integrals for checking the potential-integral code. Nothing
// here shares code with src/: the Boys function comes from its series or from erf, the integrals
// from the Obara-Saika recursion over Cartesian primitives.
namespace torvex::reference {

/// F_m(T) = integral over s in [0, 1] of s^(2m) exp(-T s^2): series below T = 30, erf and the
/// upward recursion above.
double boys_exact(int m, double T);

/// A Boys table in the package's layout: 16 orders of 10002 points (point index fastest); point n
/// stands for T = 10000/n - 1; F_m(T) for T <= 1, F_m(T) T^(m+1/2) above; point 0 holds
/// Gamma(m+1/2)/2, points 10000 and 10001 hold 1/(2m+1).
std::vector<double> boys_table_exact();

/// F_m(T) read from such a table by linear interpolation in u = 10000/(T+1), with the large-T
/// scaling; no far-range form.
double boys_from_table(const std::vector<double>& table, int m, double T);

using BoysFunction = std::function<double(int m, double T)>;

/// <a| 1/|r - C| |b> for the unnormalised Cartesian primitives
/// (x-A_x)^a_x (y-A_y)^a_y (z-A_z)^a_z exp(-alpha |r-A|^2) and likewise b on B.
double nuclear_attraction(const std::array<int, 3>& a, double alpha, const std::array<double, 3>& A,
                          const std::array<int, 3>& b, double beta, const std::array<double, 3>& B,
                          const std::array<double, 3>& C, const BoysFunction& boys);

/// sqrt((2l-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)): the factor that turns a Cartesian component
/// normalised like x^l into one normalised by itself.
double cartesian_factor(const std::array<int, 3>& exponents);

/// Normalisation of the primitive x^l exp(-alpha r^2) (the "xx" component of its shell).
double gaussian_norm(int l, double alpha);

}  // namespace torvex::reference
