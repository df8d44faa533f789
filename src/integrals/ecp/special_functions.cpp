#include "integrals/ecp/special_functions.hpp"

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace torvex {

namespace {

// Asymptotic series (1/(2x)) sum_k (2k-1)!! / (2x^2)^k, summed while its terms still fall; beyond
// x = 7 the smallest term lies below the rounding of the sum.
double asymptotic_half_inverse(double x) {
  const double c = 1.0 / (2.0 * x * x);
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 200; ++k) {
    const double next = term * (2 * k - 1) * c;
    if (next >= term || next < 1e-18 * sum) break;
    term = next;
    sum += term;
  }
  return sum / (2.0 * x);
}

}  // namespace

// F(x) = exp(-x^2) sum_n x^(2n+1) / (n! (2n+1)): positive terms, so the sum keeps full relative
// precision up to the point where the asymptotic series takes over.
double dawson(double x) {
  const double t = std::fabs(x);
  double value = 0;
  if (t < 7.0) {
    const double t2 = t * t;
    double power = t, sum = 0;  // power = t^(2n+1) / n!
    for (int n = 0; n < 400; ++n) {
      const double term = power / (2 * n + 1);
      sum += term;
      if (term < 1e-17 * sum) break;
      power *= t2 / (n + 1);
    }
    value = std::exp(-t2) * sum;
  } else {
    value = asymptotic_half_inverse(t);
  }
  return x < 0 ? -value : value;
}

// exp(t^2) erf(t) = (2/sqrt(pi)) sum_n 2^n t^(2n+1) / (2n+1)!!, integrated term by term; beyond
// x = 7, D_E differs from F by exp(-x^2) ln(x) / sqrt(pi) roughly, below rounding.
double dawson_erf(double x) {
  const double t = std::fabs(x);
  if (t >= 7.0) return asymptotic_half_inverse(t);
  const double t2 = t * t;
  double power = t;  // 2^n t^(2n+1) / (2n+1)!!
  double sum = 0;
  for (int n = 0; n < 600; ++n) {
    const double term = power * t / (2 * n + 2);
    sum += term;
    if (term < 1e-17 * sum) break;
    power *= 2.0 * t2 / (2 * n + 3);
  }
  return std::exp(-t2) * sum * 2.0 / std::sqrt(std::numbers::pi);
}

double PiecewiseTable::evaluate(double t) const {
  const int k = static_cast<int>(t / width);
  double value = 0;
  for (int j = last[k]; j >= first[k]; --j) value = value * t + coefficients[j];
  return value;
}

namespace {

// The polynomial of `count` coefficients through the Chebyshev points of [a, a + width], in
// powers of x itself.
template <class F>
void fit_interval(PiecewiseTable& table, double a, int count, F&& f) {
  const double half = table.width / 2, mid = a + half;
  std::array<std::array<double, 9>, 8> m{};  // augmented Vandermonde in t = (x - mid) / half
  for (int i = 0; i < count; ++i) {
    const double t = std::cos(std::numbers::pi * (i + 0.5) / count);
    double p = 1;
    for (int j = 0; j < count; ++j) {
      m[i][j] = p;
      p *= t;
    }
    m[i][count] = f(mid + half * t);
  }
  for (int c = 0; c < count; ++c) {  // Gauss-Jordan with partial pivoting
    int pivot = c;
    for (int r = c + 1; r < count; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (int r = 0; r < count; ++r) {
      if (r == c) continue;
      const double factor = m[r][c] / m[c][c];
      for (int j = c; j <= count; ++j) m[r][j] -= factor * m[c][j];
    }
  }
  // sum_j b_j ((x - mid) / half)^j expanded binomially into powers of x.
  std::array<double, 8> coefficient{};
  for (int j = 0; j < count; ++j) {
    const double b = m[j][count] / m[j][j] / std::pow(half, j);
    double binomial = 1;  // C(j, i)
    for (int i = 0; i <= j; ++i) {
      coefficient[i] += b * binomial * std::pow(-mid, j - i);
      binomial = binomial * (j - i) / (i + 1);
    }
  }
  table.first.push_back(static_cast<int>(table.coefficients.size()));
  for (int i = 0; i < count; ++i) table.coefficients.push_back(coefficient[i]);
  table.last.push_back(static_cast<int>(table.coefficients.size()) - 1);
}

// Intervals in runs of equal coefficient counts: {number of intervals, coefficients}.
template <class F>
PiecewiseTable build_table(double end, std::initializer_list<std::pair<int, int>> runs, F&& f) {
  PiecewiseTable table;
  table.end = end;
  int k = 0;
  for (auto [intervals, count] : runs)
    for (int i = 0; i < intervals; ++i, ++k) fit_interval(table, k * table.width, count, f);
  return table;
}

}  // namespace

void DAWT(SpecialFunctionTables& t) {
  t.dawson = build_table(10.0, {{8, 8}, {8, 7}, {9, 6}, {15, 5}}, dawson);
}

void ERRT(SpecialFunctionTables& t) {
  t.erf = build_table(4.86, {{5, 8}, {1, 7}, {2, 8}, {6, 7}, {5, 6}, {1, 7}},
                      [](double x) { return std::erf(x); });
}

void DAWERT(SpecialFunctionTables& t) {
  t.dawson_erf = build_table(10.0, {{6, 8}, {1, 7}, {2, 8}, {5, 7}, {10, 6}, {16, 5}}, dawson_erf);
}

namespace {

double asymptotic_dawson(double x, int terms) {
  const double c = 1.0 / (2.0 * x * x);
  static constexpr std::array<double, 6> factors{1, 1, 3, 15, 105, 945};
  double sum = 0;
  for (int k = terms - 1; k >= 0; --k) sum = sum * c + factors[k];
  return sum / (2.0 * x);
}

}  // namespace

double GETDAWF(const SpecialFunctionTables& t, double x) {
  const double a = std::fabs(x);
  const double value = a >= t.dawson.end ? asymptotic_dawson(a, 5) : t.dawson.evaluate(a);
  return x < 0 ? -value : value;
}

double GETERRF(const SpecialFunctionTables& t, double x) {
  const double a = std::fabs(x);
  const double value = a >= t.erf.end ? 1.0 : t.erf.evaluate(a);
  return x < 0 ? -value : value;
}

double GETDAWERF(const SpecialFunctionTables& t, double x) {
  const double a = std::fabs(x);
  return a >= t.dawson_erf.end ? asymptotic_dawson(a, 6) : t.dawson_erf.evaluate(a);
}

}  // namespace torvex
