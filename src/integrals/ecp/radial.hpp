#pragma once

#include <array>
#include <span>

namespace torvex {

// Radial ECP integrals over modified spherical Bessel functions of the first kind i_lambda.
//
// One Bessel function (local part, and the semilocal part with one block on the centre), with
// a' = alpha + beta + zeta, s = 1/sqrt(a'), x = kappa s:
//   F(m, lambda) = exp(-kappa dist) int_0^inf r^m exp(-a' r^2) i_lambda(2 kappa r) dr
//                = (s/2)^(m+1) f(lambda, m),
//   f(k, m) = 2^(m+1) G int_0^inf t^m exp(-t^2) i_k(2 x t) dt  (the reduced form), G = exp(-kappa dist).
// Two Bessel functions (semilocal part, both blocks off the centre), A = alpha|CA|, B = beta|CB|:
//   J(m, la, lb) = exp(-S0) int_0^inf r^m exp(-a' r^2) i_la(2 A r) i_lb(2 B r) dr,
//   S0 = alpha|CA|^2 + beta|CB|^2, ka = A s, kb = B s.
//
// Above the switch points (x > 0.3, ka kb > 0.2) the integrals are exact combinations of erf,
// Dawson's F and D_E: i_k(z) is a finite sum of exp(+-z) / z^(j+1), and each piece is the finite
// part of int t^q exp(-t^2 + 2wt) dt, whose divergences at t = 0 cancel in the sum. Below them,
// power series.

/// GETFA: int_0^inf r^m exp(-a r^2) dr, m = 0..11.
double GETFA(int m, double a);

/// The one-Bessel arguments of one ECP term: x, s, G = exp(-kappa dist), E = exp(x^2 - kappa dist),
/// and the number of entries c = floor((n_p + 1)^2 / 4) of the radial vector (n_p <= 7).
struct OneBesselArguments {
  double x = 0, s = 0, G = 0, E = 0;
  int count = 1;
};

/// GETFSI: the reduced f(k, m): the series for x <= 0.3, else the closed form.
double GETFSI(int k, int m, const OneBesselArguments& arguments);
/// GETFSIPS: f(k, m) by the power series of i_k integrated term by term (11 terms); note m first.
double GETFSIPS(int m, int k, double x, double G);
/// The same series with up to `terms` terms, stopped when they fall below the rounding of the sum.
double reduced_bessel_series(int m, int k, double x, double G, int terms);

/// Position (0-based) of (N, lambda) in the one-Bessel vector: floor((N+1)^2/4) + (lambda - N mod 2)/2.
constexpr int radial_position(int N, int lambda) {
  return (N + 1) * (N + 1) / 4 + (lambda - N % 2) / 2;
}

/// FINLP: d F(n + N, lambda) for the pairs (0,0), (1,1), (2,0), (2,2), (3,1), ... (6,6), the first
/// `count` of them; w = 1/(2 kappa). For x > 1 from two seeds by integration by parts and the
/// Bessel recurrence; for x <= 1, so at and below the switch point x = 0.3 and somewhat above it,
/// every entry from the series, summed to convergence (the recurrence, with w large there, cancels
/// catastrophically).
std::array<double, 16> FINLP(int n, double d, double w, const OneBesselArguments& arguments);

/// The switch of the two-Bessel integrals: at and below ka kb = 0.2 they come from the series.
inline constexpr double two_bessel_switch = 0.2;

/// The two-Bessel arguments of one ECP term.
struct TwoBesselArguments {
  double ka = 0, kb = 0, s = 0;
  double X1 = 0,
         X2 = 0;  // exp((ka+kb)^2 - S0), exp((ka-kb)^2 - S0); below the switch exp(ka^2 - S0), exp(kb^2 - S0)
  double exp_s0 = 0;    // exp(-S0)
  double s0 = 0;        // S0
  double A = 0, B = 0;  // alpha|CA|, beta|CB|
  double a = 0;         // a' = alpha + beta + zeta
  int np = 1;           // la + lb + 1 of the two shells
};

/// The series table of the two-Bessel integrals: T[lambda][j] = f(lambda, j) / x^j for the larger of
/// ka, kb as x, with G = exp(-S0); rows 0, 1, and 2 for l >= 2, 3 for l = 3. The scaling by x^-j
/// keeps the long rows of a large x finite.
struct SeriesTable {
  static constexpr int length = 96;
  double x = 1;
  std::array<std::array<double, length>, 4> t{};
};
/// Whether the two-Bessel integrals come from the series: ka kb <= 0.2 (the switch), and also where
/// the closed forms would cancel, a smaller argument up to 1 with ka kb up to 6 (the series then
/// summed to convergence).
bool two_bessel_by_series(const TwoBesselArguments& arguments);
/// SITABL: seeds from GETFSI, extended by RECUR.
SeriesTable SITABL(int l, const TwoBesselArguments& arguments);
/// RECUR: rows 0..top extended by integration by parts, T[l][j+2] = 2((j - l) T[l][j] + x T[l-1][j+1])
/// (row 0: 2((j + 1) T[0][j] + x T[1][j+1])), beyond their seeds.
void RECUR(SeriesTable& table, int top, double x);

/// GETFJ: J(m, code / 10, code % 10) for code in {0, 1, 10, 11, 22, 33}; the series below the
/// switch (from `table`), else the closed form.
double GETFJ(int code, int m, const TwoBesselArguments& arguments, const SeriesTable& table);
/// GETFJPS: the same by expanding the Bessel function of the smaller argument; note m first.
double GETFJPS(int m, int code, const TwoBesselArguments& arguments, const SeriesTable& table);

/// The i_k(2 ka kb) exp(ka^2 + kb^2 - S0) of the closed forms, k = 0..3, and z = 2 ka kb.
struct FmpValues {
  double z = 0;
  std::array<double, 4> c{};
};
FmpValues FMP(const TwoBesselArguments& arguments);

/// FJNLLP result: d times J(n + N, .) in pairs: V[2N], V[2N+1] = (0,0), (1,1) for even N and
/// (1,0), (0,1) for odd N, N = 0 .. np - 1; for l = 2 V[0] = d J(n,2,2); for l = 3 V[0] = d J(n,3,3)
/// and scalar = d J(n,2,2).
struct TwoBesselVector {
  std::array<double, 18> v{};
  double scalar = 0;
};
TwoBesselVector FJNLLP(int n, double d, int l, const TwoBesselArguments& arguments);

/// FJD: from Q = V summed over the terms (Q[k] = V[k-1]) the values J(n+1,2,1), J(n+1,1,2),
/// J(n+2,2,0), J(n+2,0,2), J(n+3,2,1), J(n+3,1,2), J(n+4,2,0), J(n+4,0,2); ua = 1/(2A), ub = 1/(2B).
std::array<double, 8> FJD(const std::array<double, 18>& v, double ua, double ub);
/// FJF: the fifteen values with order 3 (and J(n+2,2,2) ...) from S = J(n,2,2) and Q.
std::array<double, 15> FJF(double S, const std::array<double, 18>& v, double ua, double ub);

/// ACLEAR: a := 0.
inline void ACLEAR(std::span<double> a) {
  for (double& x : a) x = 0;
}

/// POWERS: element k of each row = (-offset)^k, k = 0..top (element 0 is 1).
using PowerRows = std::array<std::array<double, 5>, 3>;
void POWERS(const std::array<double, 3>& offset, int top, PowerRows& rows);

/// Finite-part Gaussian moments exp(-w^2) FP int_0^inf t^q exp(-t^2 + 2 w t) dt for q = -8..12,
/// at index q + 8.
std::array<double, 21> finite_part_moments(double w);
/// The moments at w and at -w, as finite_part_moments gives them, for one evaluation of the
/// special functions.
struct FinitePartMomentPair {
  std::array<double, 21> plus, minus;
};
FinitePartMomentPair finite_part_moment_pair(double w);

}  // namespace torvex
