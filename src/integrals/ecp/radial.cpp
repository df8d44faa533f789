#include "integrals/ecp/radial.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/special_functions.hpp"

namespace torvex {

namespace {

constexpr double sqrt_pi = 1.7724538509055160273;
constexpr double euler_gamma = 0.57721566490153286061;
constexpr double one_bessel_switch = 0.3;
// Where the one-Bessel vector is taken from the series in full: up to here the Bessel recurrence
// of FINLP loses digits (at x = 0.42 already 1e-8 of F(6, 6)); beyond it, less than 1e-12.
constexpr double one_bessel_series_limit = 1.0;
// The closed two-Bessel forms divide by powers of 2 ka and 2 kb and cancel when the smaller is
// small; there, while ka kb stays moderate, the series of the smaller Bessel function converges
// fast and is taken instead.
constexpr double two_bessel_series_product = 6.0;
constexpr double two_bessel_series_smaller = 1.0;

double double_factorial(int n) {  // n!! for odd n >= -1
  double f = 1;
  for (int i = n; i > 1; i -= 2) f *= i;
  return f;
}

// c(l, k) = (l + k)! / (k! (l - k)! 2^(k+1)): i_l(z) = sum_k c(l, k) z^-(k+1) ((-1)^k e^z - (-1)^l e^-z).
// Exact dyadic numbers, tabulated for the orders of the radial vectors.
constexpr int tabulated_bessel_orders = 7;
constexpr double power_of_two(int k) {
  double p = 1;
  for (int i = 0; i < k; ++i) p *= 2;
  return p;
}
constexpr auto bessel_coefficients = [] {
  std::array<std::array<double, tabulated_bessel_orders>, tabulated_bessel_orders> c{};
  for (int l = 0; l < tabulated_bessel_orders; ++l)
    for (int k = 0; k <= l; ++k)
      c[l][k] = factorial(l + k) / (factorial(k) * factorial(l - k) * power_of_two(k + 1));
  return c;
}();
double bessel_coefficient(int l, int k) {
  if (l < tabulated_bessel_orders) return bessel_coefficients[l][k];
  return factorial(l + k) / (factorial(k) * factorial(l - k) * power_of_two(k + 1));
}

double sign(int k) {
  return (k % 2) ? -1.0 : 1.0;
}

// What the closed one-Bessel forms at one x share: exp(-x^2) times the finite parts at w = x and
// w = -x, and (2x)^-(j+1) for j = 0 .. top.
struct OneBesselClosedForm {
  double x;
  int top;
  FinitePartMomentPair moments;
  std::array<double, tabulated_bessel_orders> inverse_powers{};
  OneBesselClosedForm(double x_, int top_)
      : x(x_), top(std::min(top_, tabulated_bessel_orders - 1)), moments(finite_part_moment_pair(x_)) {
    for (int j = 0; j <= top; ++j) inverse_powers[j] = std::pow(2 * x, -j - 1);
  }
  double inverse_power(int j) const { return j <= top ? inverse_powers[j] : std::pow(2 * x, -j - 1); }
};

// sum over the pieces of i_k(2 x t) t^m: the reduced f(k, m) / (2^(m+1) E).
double one_bessel_closed(int k, int m, const OneBesselClosedForm& form) {
  const auto& plus = form.moments.plus;
  const auto& minus = form.moments.minus;
  double sum = 0;
  for (int j = 0; j <= k; ++j) {
    const int q = m - j - 1;
    sum +=
        bessel_coefficient(k, j) * form.inverse_power(j) * (sign(j) * plus[q + 8] - sign(k) * minus[q + 8]);
  }
  return sum;
}

}  // namespace

double GETFA(int m, double a) {
  static constexpr std::array<double, 6> half_factorial{0.5, 0.5, 1, 3, 12, 60};
  static constexpr std::array<double, 6> half_double_factorial{0.5, 0.25, 0.375, 0.9375, 3.28125, 14.765625};
  if (m % 2) {
    const int k = (m - 1) / 2;
    return half_factorial[k] / std::pow(a, k + 1);
  }
  const int k = m / 2;
  return sqrt_pi * half_double_factorial[k] / (std::pow(a, k) * std::sqrt(a));
}

namespace {

// The moments at w from exp(-w^2) and F(w) + D_E(w), the only full-precision special functions
// they need.
std::array<double, 21> moments_from(double w, double gauss, double dawson_sum) {
  std::array<double, 21> h{};
  auto at = [&h](int q) -> double& { return h[q + 8]; };
  at(0) = sqrt_pi / 2 * std::erfc(-w);
  at(1) = gauss / 2 + w * at(0);
  for (int q = 1; q < 12; ++q) at(q + 1) = (q * at(q - 1) + 2 * w * at(q)) / 2;
  // FP int t^-1 exp(-t^2) dt = -gamma/2, and d/dw of the rest is 2 H_0.
  at(-1) = -euler_gamma / 2 * gauss + sqrt_pi * dawson_sum;
  // Taylor coefficients of exp(-t^2 + 2 w t) at t = 0: the finite parts of the boundary terms.
  std::array<double, 9> g{};
  g[0] = 1;
  g[1] = 2 * w;
  for (int k = 1; k < 8; ++k) g[k + 1] = (2 * w * g[k] - 2 * g[k - 1]) / (k + 1);
  for (int q = -2; q >= -8; --q) at(q) = -(gauss * g[-q - 1] + 2 * w * at(q + 1) - 2 * at(q + 2)) / (q + 1);
  return h;
}

}  // namespace

std::array<double, 21> finite_part_moments(double w) {
  return moments_from(w, std::exp(-w * w), dawson(w) + dawson_erf(w));
}

FinitePartMomentPair finite_part_moment_pair(double w) {
  // F is odd and D_E even, both evaluated from |w|: the pair shares one evaluation of each.
  const double gauss = std::exp(-w * w), f = dawson(w), e = dawson_erf(w);
  return {moments_from(w, gauss, f + e), moments_from(-w, gauss, -f + e)};
}

double GETFSIPS(int m, int k, double x, double G) {
  return reduced_bessel_series(m, k, x, G, 11);
}

double reduced_bessel_series(int m, int k, double x, double G, int terms) {
  const int b = m + k;
  const double x2 = x * x;
  double term = 0, sum = 0;
  if (b % 2) {
    const int q = (b - 1) / 2;
    term = factorial(q) / double_factorial(2 * k + 1);
    sum = term;
    for (int j = 1; j < terms; ++j) {
      term *= 2 * x2 * (j + q) / (j * (2 * k + 2 * j + 1.0));
      sum += term;
      if (term < 1e-17 * sum) break;
    }
    return std::pow(x, k) * std::ldexp(1.0, b) * G * sum;
  }
  term = double_factorial(b - 1) / double_factorial(2 * k + 1);
  sum = term;
  for (int j = 1; j < terms; ++j) {
    term *= x2 * (b + 2 * j - 1) / (j * (2 * k + 2 * j + 1.0));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return std::pow(x, k) * std::ldexp(1.0, b / 2) * sqrt_pi * G * sum;
}

namespace {

// The closed form of the reduced f(k, m) from the moments at +-x.
double one_bessel_seed(int k, int m, const OneBesselArguments& arguments, const OneBesselClosedForm& form) {
  return std::ldexp(1.0, m + 1) * arguments.E * one_bessel_closed(k, m, form);  // 2^(m+1) exactly
}

}  // namespace

double GETFSI(int k, int m, const OneBesselArguments& arguments) {
  if (arguments.x <= one_bessel_switch) return GETFSIPS(m, k, arguments.x, arguments.G);
  return one_bessel_seed(k, m, arguments, OneBesselClosedForm(arguments.x, k));
}

std::array<double, 16> FINLP(int n, double d, double w, const OneBesselArguments& arguments) {
  std::array<double, 16> r{};
  const double s = arguments.s, h = s / 2, x = arguments.x;
  const int count = arguments.count;
  if (x <= one_bessel_series_limit) {
    for (int N = 0, position = 0; N <= 6 && position < count; ++N) {
      const double scale = d * std::pow(h, n + N + 1);
      for (int lambda = N % 2; lambda <= N && position < count; lambda += 2, ++position)
        r[position] = scale * reduced_bessel_series(n + N, lambda, x, arguments.G, 80);
    }
    return r;
  }
  const OneBesselClosedForm form(x, 1);
  auto seed = [&](int k, int m) { return one_bessel_seed(k, m, arguments, form); };
  const double p = std::pow(h, n + 1);
  r[0] = seed(0, n) * p * d;
  if (count >= 2) r[1] = seed(1, n + 1) * p * h * d;
  for (int N = 2; N <= 6; ++N) {
    const int first = radial_position(N, N % 2);
    if (first >= count) break;
    const int m = n + N - 2;
    if (N % 2 == 0)
      r[first] = s * (x * r[radial_position(N - 1, 1)] + (m + 1) * h * r[radial_position(N - 2, 0)]);
    else
      r[first] = s * (x * r[radial_position(N - 1, 0)] + (m - 1) * h * r[radial_position(N - 2, 1)]);
    for (int lambda = N % 2; lambda + 2 <= N; lambda += 2) {
      const int target = radial_position(N, lambda + 2);
      if (target >= count) break;
      r[target] =
          r[radial_position(N, lambda)] - (2 * lambda + 3) * w * r[radial_position(N - 1, lambda + 1)];
    }
  }
  return r;
}

// ---- two Bessel functions ----

namespace {

using SeriesRows = std::array<std::array<double, SeriesTable::length>, 4>;

// The highest row of the series table of projector l.
int series_top(int l) {
  return l >= 3 ? 3 : (l >= 2 ? 2 : 1);
}

// One step of RECUR: column j + 2 of every row from columns j and j + 1.
void series_step(SeriesRows& t, int top, int j, double inverse_x2) {
  if (j + 2 > 1) t[0][j + 2] = 2 * ((j + 1) * t[0][j] * inverse_x2 + t[1][j + 1]);
  for (int lambda = 1; lambda <= top; ++lambda)
    if (j + 2 > lambda + 1)
      t[lambda][j + 2] = 2 * ((j - lambda) * t[lambda][j] * inverse_x2 + t[lambda - 1][j + 1]);
}

// The seeds of SITABL, powers 0 .. lambda + 1 of row lambda, with F(x) or erf(x) in their closed
// forms as GETFSI takes them (the moments and powers shared by all seeds).
void series_seeds(SeriesRows& t, int top, double x, const TwoBesselArguments& arguments) {
  const OneBesselArguments one{x, arguments.s, arguments.exp_s0, std::exp(x * x - arguments.s0), 1};
  std::array<double, 5> x_power{};
  for (int j = 0; j <= top + 1; ++j) x_power[j] = std::pow(x, j);
  if (x > one_bessel_switch) {
    const OneBesselClosedForm form(x, top);
    for (int lambda = 0; lambda <= top; ++lambda)
      for (int j = 0; j <= lambda + 1; ++j) t[lambda][j] = one_bessel_seed(lambda, j, one, form) / x_power[j];
  } else {
    for (int lambda = 0; lambda <= top; ++lambda)
      for (int j = 0; j <= lambda + 1; ++j) t[lambda][j] = GETFSIPS(j, lambda, x, one.G) / x_power[j];
  }
}

// The sum of GETFJPS over the entries entry(order, index) of a series table at x; `kx_power(o)`
// gives (k x)^o and `scale(m)` gives (s/2)^(m+1) x^m.
template <class Entry, class KxPower, class Scale>
double two_bessel_series(int m, int code, const TwoBesselArguments& arguments, Entry&& entry,
                         KxPower&& kx_power, Scale&& scale, double x) {
  const int la = code / 10, lb = code % 10;
  const bool a_smaller = arguments.ka <= arguments.kb;
  const double k = a_smaller ? arguments.ka : arguments.kb;
  const int small_order = a_smaller ? la : lb, other_order = a_smaller ? lb : la;
  // g_j x^(small_order + 2j): the table holds T / x^j.
  const double kx = k * x;
  double g = kx_power(small_order) / double_factorial(2 * small_order + 1);
  double sum = 0;
  for (int j = 0; m + small_order + 2 * j < SeriesTable::length; ++j) {
    if (j > 0) g *= kx * kx / ((2.0 * j) * (2 * j + 2 * small_order + 1));
    const double term = g * entry(other_order, m + small_order + 2 * j);
    sum += term;
    if (j >= 10 && std::fabs(term) < 1e-17 * std::fabs(sum)) break;
  }
  return scale(m) * sum;
}

// The series table of one FJNLLP, extended by RECUR's steps only as far as the sums read it, with
// the powers of its sums made once.
class GrowingSeriesTable {
 public:
  GrowingSeriesTable(int l, int n, const TwoBesselArguments& arguments)
      : x_(std::max(arguments.ka, arguments.kb)), top_(series_top(l)), inverse_x2_(1 / (x_ * x_)), n_(n) {
    series_seeds(t_, top_, x_, arguments);
    const double kx = std::min(arguments.ka, arguments.kb) * x_;
    for (int o = 0; o <= top_; ++o) kx_power_[o] = std::pow(kx, o);
    for (int i = 0; i < 2; ++i) scale_[i] = std::pow(arguments.s / 2, n + i + 1) * std::pow(x_, n + i);
  }
  double integral(int m, int code, const TwoBesselArguments& arguments) {
    return two_bessel_series(
        m, code, arguments, [this](int row, int index) { return entry(row, index); },
        [this](int o) { return kx_power_[o]; }, [this](int power) { return scale_[power - n_]; }, x_);
  }

 private:
  double entry(int row, int index) {
    for (; filled_ <= index; ++filled_) series_step(t_, top_, filled_ - 2, inverse_x2_);
    return t_[row][index];
  }
  double x_;
  int top_;
  double inverse_x2_;
  int n_;
  int filled_ = 2;  // columns below this are complete in every row
  SeriesRows t_;    // set as far as filled
  std::array<double, 4> kx_power_{};
  std::array<double, 2> scale_{};
};

}  // namespace

void RECUR(SeriesTable& table, int top, double x) {
  // Row lambda at j + 2 reads row lambda - 1 (row 0: row 1) at j + 1, so the rows advance together;
  // the seeds, powers 0 .. lambda + 1 of row lambda, are kept. Stored as T / x^j.
  const double inverse_x2 = 1 / (x * x);
  for (int j = 0; j + 2 < SeriesTable::length; ++j) series_step(table.t, top, j, inverse_x2);
}

SeriesTable SITABL(int l, const TwoBesselArguments& arguments) {
  SeriesTable table;
  table.x = std::max(arguments.ka, arguments.kb);
  const int top = series_top(l);
  series_seeds(table.t, top, table.x, arguments);
  RECUR(table, top, table.x);
  return table;
}

double GETFJPS(int m, int code, const TwoBesselArguments& arguments, const SeriesTable& table) {
  const double x = table.x, kx = std::min(arguments.ka, arguments.kb) * x;
  return two_bessel_series(
      m, code, arguments, [&table](int row, int index) { return table.t[row][index]; },
      [kx](int o) { return std::pow(kx, o); },
      [&](int power) { return std::pow(arguments.s / 2, power + 1) * std::pow(x, power); }, x);
}

FmpValues FMP(const TwoBesselArguments& arguments) {
  FmpValues f;
  f.z = 2 * arguments.ka * arguments.kb;
  const double e = 1 / f.z;
  f.c[0] = (arguments.X1 - arguments.X2) * e / 2;
  f.c[1] = e * ((arguments.X1 + arguments.X2) / 2 - f.c[0]);
  f.c[2] = f.c[0] - 3 * e * f.c[1];
  f.c[3] = f.c[1] - 5 * e * f.c[2];
  return f;
}

namespace {

// What the closed two-Bessel forms of one term share: the moments at +-(ka + kb) and +-(ka - kb),
// (2 ka)^-(k+1), (2 kb)^-(k+1) for k = 0..3, and s^(m+1) for the powers m = n, n + 1.
struct TwoBesselMoments {
  FinitePartMomentPair sum, difference;
  std::array<double, 4> inverse_a{}, inverse_b{};
  int n = 0;
  std::array<double, 2> s_power{};
};

TwoBesselMoments two_bessel_moments(const TwoBesselArguments& p, int n) {
  TwoBesselMoments m{finite_part_moment_pair(p.ka + p.kb), finite_part_moment_pair(p.ka - p.kb)};
  m.n = n;
  for (int i = 0; i < 2; ++i) m.s_power[i] = std::pow(p.s, n + i + 1);
  for (int k = 0; k < 4; ++k) {
    m.inverse_a[k] = std::pow(2 * p.ka, -k - 1);
    m.inverse_b[k] = std::pow(2 * p.kb, -k - 1);
  }
  return m;
}

// J(m, la, lb) above the switch (la, lb <= 3): the product of the two finite sums, each piece a
// finite-part moment at w = +-(ka + kb) (scaled by X1) or +-(ka - kb) (scaled by X2).
double two_bessel_closed(int m, int la, int lb, const TwoBesselArguments& p,
                         const TwoBesselMoments& moments) {
  const auto& up = moments.sum.plus;
  const auto& um = moments.sum.minus;
  const auto& dp = moments.difference.plus;
  const auto& dm = moments.difference.minus;
  double sum = 0;
  for (int k1 = 0; k1 <= la; ++k1)
    for (int k2 = 0; k2 <= lb; ++k2) {
      const int q = m - k1 - k2 - 2 + 8;
      const double c = bessel_coefficient(la, k1) * bessel_coefficient(lb, k2) * moments.inverse_a[k1] *
                       moments.inverse_b[k2];
      sum += c * (p.X1 * (sign(k1 + k2) * up[q] + sign(la + lb) * um[q]) -
                  p.X2 * (sign(k1 + lb) * dp[q] + sign(la + k2) * dm[q]));
    }
  const int i = m - moments.n;
  return (i == 0 || i == 1 ? moments.s_power[i] : std::pow(p.s, m + 1)) * sum;
}

}  // namespace

bool two_bessel_by_series(const TwoBesselArguments& p) {
  const double product = p.ka * p.kb;
  return product <= two_bessel_switch ||
         (product <= two_bessel_series_product && std::min(p.ka, p.kb) <= two_bessel_series_smaller);
}

double GETFJ(int code, int m, const TwoBesselArguments& arguments, const SeriesTable& table) {
  if (two_bessel_by_series(arguments)) return GETFJPS(m, code, arguments, table);
  return two_bessel_closed(m, code / 10, code % 10, arguments, two_bessel_moments(arguments, m));
}

namespace {

// FJNLLP's vector from its seeds J(code, m): four by GETFJ, the rest by the recurrence.
template <class Seed>
TwoBesselVector two_bessel_vector(int n, double d, int l, const TwoBesselArguments& p, Seed&& J) {
  TwoBesselVector out;
  auto& v = out.v;
  v[0] = d * J(0, n);
  v[1] = d * J(11, n);
  if (p.np >= 2) {
    v[2] = d * J(10, n + 1);
    v[3] = d * J(1, n + 1);
  }
  const double half = 1 / (2 * p.a);
  for (int N = 2; N < p.np; ++N) {
    const int m = n + N - 2;
    const std::size_t at = 2 * static_cast<std::size_t>(N);  // this power's pair
    const double* low = &v[at - 4];
    const double* mid = &v[at - 2];
    if (N % 2 == 0) {  // (0,0), (1,1) from (1,0), (0,1) one power down
      v[at] = half * ((m + 1) * low[0] + 2 * p.A * mid[0] + 2 * p.B * mid[1]);
      v[at + 1] = half * ((m - 3) * low[1] + 2 * p.A * mid[1] + 2 * p.B * mid[0]);
    } else {  // (1,0), (0,1) from (0,0), (1,1)
      v[at] = half * ((m - 1) * low[0] + 2 * p.A * mid[0] + 2 * p.B * mid[1]);
      v[at + 1] = half * ((m - 1) * low[1] + 2 * p.B * mid[0] + 2 * p.A * mid[1]);
    }
  }
  if (l == 2) v[0] = d * J(22, n);
  if (l == 3) {
    out.scalar = d * J(22, n);
    v[0] = d * J(33, n);
  }
  return out;
}

}  // namespace

TwoBesselVector FJNLLP(int n, double d, int l, const TwoBesselArguments& p) {
  // GETFJ for each seed, with the series table or the closed forms' moments made once.
  if (two_bessel_by_series(p)) {
    GrowingSeriesTable table(l, n, p);
    return two_bessel_vector(n, d, l, p, [&](int code, int m) { return table.integral(m, code, p); });
  }
  const TwoBesselMoments moments = two_bessel_moments(p, n);
  return two_bessel_vector(
      n, d, l, p, [&](int code, int m) { return two_bessel_closed(m, code / 10, code % 10, p, moments); });
}

std::array<double, 8> FJD(const std::array<double, 18>& v, double ua, double ub) {
  auto Q = [&v](int k) { return v[k - 1]; };
  return {Q(4) - 3 * ua * Q(2), Q(3) - 3 * ub * Q(2), Q(5) - 3 * ua * Q(3), Q(5) - 3 * ub * Q(4),
          Q(8) - 3 * ua * Q(6), Q(7) - 3 * ub * Q(6), Q(9) - 3 * ua * Q(7), Q(9) - 3 * ub * Q(8)};
}

std::array<double, 15> FJF(double S, const std::array<double, 18>& v, double ua, double ub) {
  auto Q = [&v](int k) { return v[k - 1]; };
  return {(Q(4) - 3 * ua * Q(2)) - 5 * ub * S,
          (Q(3) - 3 * ub * Q(2)) - 5 * ua * S,
          Q(6) - 5 * ub * (Q(3) - 3 * ub * Q(2)),
          Q(6) - 5 * ua * (Q(4) - 3 * ua * Q(2)),
          Q(8) - 5 * ub * (Q(5) - 3 * ub * Q(4)),
          Q(7) - 5 * ua * (Q(5) - 3 * ua * Q(3)),
          Q(10) - 5 * ub * (Q(7) - 3 * ub * Q(6)),
          Q(10) - 5 * ua * (Q(8) - 3 * ua * Q(6)),
          (Q(5) - 3 * ua * Q(3)) - 3 * ub * (Q(4) - 3 * ua * Q(2)),
          Q(8) - 3 * ua * Q(6),
          Q(7) - 3 * ub * Q(6),
          Q(9) - 3 * ua * Q(7),
          Q(9) - 3 * ub * Q(8),
          Q(12) - 3 * ua * Q(10),
          Q(11) - 3 * ub * Q(10)};
}

void POWERS(const std::array<double, 3>& offset, int top, PowerRows& rows) {
  for (int d = 0; d < 3; ++d) {
    rows[d][0] = 1;
    for (int k = 1; k <= top && k < 5; ++k) rows[d][k] = rows[d][k - 1] * (-offset[d]);
  }
}

}  // namespace torvex
