/*
 * Computes nuclear-attraction integrals over Cartesian primitives by recursion down to Boys
 * function values, which the caller supplies as a function. The Boys values can come straight from
 * the series and erf forms, or from a table that is built here and read back by linear
 * interpolation. The table builder and its reader share one layout and one scaling rule, so they
 * must change together.
 */
#include "support/potential_reference.hpp"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace torvex::reference {

double boys_exact(int m, double T) {
  if (T < 30.0) {
    // F_m(T) = exp(-T) sum_i (2T)^i / ((2m+1)(2m+3)...(2m+2i+1)); every term is positive.
    double term = 1.0 / (2 * m + 1);
    double sum = term;
    for (int i = 1; i < 400; ++i) {
      // Ratio of successive series terms; for m = 0 and T = 1 the terms run 1, 2/3, 4/15.
      term *= 2.0 * T / (2 * m + 2 * i + 1);
      sum += term;
      if (term < 1e-18 * sum) break;
    }
    return std::exp(-T) * sum;
  }
  double f = 0.5 * std::sqrt(M_PI / T) * std::erf(std::sqrt(T));
  const double e = std::exp(-T);
  // Upward recursion loses digits by cancellation when T is small. Here T is at least 30, so e is
  // below 1e-13 and the subtraction does little harm.
  for (int k = 0; k < m; ++k) f = ((2 * k + 1) * f - e) / (2.0 * T);
  return f;
}

std::vector<double> boys_table_exact() {
  constexpr int n = 10000;
  std::vector<double> table(static_cast<std::size_t>(n + 2) * 16);
  for (int m = 0; m < 16; ++m) {
    double* t = table.data() + static_cast<std::size_t>(m) * (n + 2);
    // Point 0 stands for infinite T, where the scaled function has this finite limit.
    t[0] = 0.5 * std::tgamma(m + 0.5);
    for (int k = 1; k < n; ++k) {
      const double T = static_cast<double>(n) / k - 1.0;
      const double f = boys_exact(m, T);
      // Both forms agree at T = 1, point 5000, so interpolation across the switch meets no jump.
      t[k] = T <= 1.0 ? f : f * std::pow(T, m + 0.5);
    }
    // At T = 0 the reader gets u = 10000 and also touches point 10001, hence the extra entry.
    t[n] = t[n + 1] = 1.0 / (2 * m + 1);
  }
  return table;
}

double boys_from_table(const std::vector<double>& table, int m, double T) {
  const double u = 10000.0 / (T + 1.0);
  const int n = static_cast<int>(u);
  const double f = u - n;
  const double* t = table.data() + static_cast<std::size_t>(m) * 10002;
  const double v = t[n] + f * (t[n + 1] - t[n]);
  return T > 1.0 ? v * std::pow(T, -(m + 0.5)) : v;
}

namespace {

struct Recursion {
  double p, half_inv_p, T, prefactor;
  std::array<double, 3> PA, PB, PC;
  const BoysFunction& boys;
  std::unordered_map<std::uint64_t, double> memo;

  // Packs six powers in 5 bits each and m in 6 bits, so keys are unique for powers up to 31 and m
  // up to 63.
  static std::uint64_t key(const std::array<int, 3>& a, const std::array<int, 3>& b, int m) {
    std::uint64_t k = 0;
    for (int v : a) k = k * 32 + static_cast<std::uint64_t>(v);
    for (int v : b) k = k * 32 + static_cast<std::uint64_t>(v);
    return k * 64 + static_cast<std::uint64_t>(m);
  }

  double value(std::array<int, 3> a, std::array<int, 3> b, int m) {
    // A negative power marks a term that drops out. It must return before key(), whose packing
    // needs nonnegative values.
    for (int v : a)
      if (v < 0) return 0.0;
    for (int v : b)
      if (v < 0) return 0.0;
    const auto k = key(a, b, m);
    if (auto it = memo.find(k); it != memo.end()) return it->second;
    double result = 0.0;
    int i = 0;
    while (i < 3 && a[i] == 0) ++i;
    if (i < 3) {
      // (a|b) from (a - 1_i|b): Obara-Saika on centre A.
      --a[i];
      // From here `a` is already lowered, so a[i] below is the recursion's factor: for an initial
      // power of 2 it is 1, and a2 has power 0.
      auto a2 = a;
      --a2[i];
      auto b1 = b;
      --b1[i];
      result = PA[i] * value(a, b, m) - PC[i] * value(a, b, m + 1) +
               a[i] * half_inv_p * (value(a2, b, m) - value(a2, b, m + 1)) +
               b[i] * half_inv_p * (value(a, b1, m) - value(a, b1, m + 1));
    } else {
      // With `a` all zero the terms that lower `a` are gone, and only powers on B remain to be
      // reduced.
      int j = 0;
      while (j < 3 && b[j] == 0) ++j;
      if (j < 3) {
        --b[j];
        auto b2 = b;
        --b2[j];
        result = PB[j] * value(a, b, m) - PC[j] * value(a, b, m + 1) +
                 b[j] * half_inv_p * (value(a, b2, m) - value(a, b2, m + 1));
      } else {
        // Both sides are s functions here. Each lowering step may raise m by one, so `boys` is
        // asked for orders up to the sum of all powers.
        result = prefactor * boys(m, T);
      }
    }
    memo.emplace(k, result);
    return result;
  }
};

// Returns 1 for n = -1, which the factors below rely on for zero powers.
double double_factorial(int n) {
  double r = 1.0;
  for (int k = n; k > 1; k -= 2) r *= k;
  return r;
}

}  // namespace

double nuclear_attraction(const std::array<int, 3>& a, double alpha, const std::array<double, 3>& A,
                          const std::array<int, 3>& b, double beta, const std::array<double, 3>& B,
                          const std::array<double, 3>& C, const BoysFunction& boys) {
  const double p = alpha + beta;
  std::array<double, 3> P{}, PA{}, PB{}, PC{};
  double ab2 = 0.0, pc2 = 0.0;
  for (int d = 0; d < 3; ++d) {
    P[d] = (alpha * A[d] + beta * B[d]) / p;
    PA[d] = P[d] - A[d];
    PB[d] = P[d] - B[d];
    PC[d] = P[d] - C[d];
    ab2 += (A[d] - B[d]) * (A[d] - B[d]);
    pc2 += PC[d] * PC[d];
  }
  // The values follow the member order of Recursion, and the memo starts empty because its keys do
  // not include the geometry. No charge or minus sign is applied.
  Recursion r{p, 0.5 / p, p * pc2, 2.0 * M_PI / p * std::exp(-alpha * beta / p * ab2), PA, PB, PC, boys, {}};
  return r.value(a, b, 0);
}

double cartesian_factor(const std::array<int, 3>& e) {
  const int l = e[0] + e[1] + e[2];
  return std::sqrt(
      double_factorial(2 * l - 1) /
      (double_factorial(2 * e[0] - 1) * double_factorial(2 * e[1] - 1) * double_factorial(2 * e[2] - 1)));
}

double gaussian_norm(int l, double alpha) {
  // <x^l e^{-a r^2} | x^l e^{-a r^2}> = (2l-1)!! (pi/2a)^(3/2) / (4a)^l
  const double s = double_factorial(2 * l - 1) * std::pow(M_PI / (2 * alpha), 1.5) / std::pow(4 * alpha, l);
  // For l = 1 and alpha = 1, s is (pi/2)^1.5 / 4 and the norm about 1.425.
  return 1.0 / std::sqrt(s);
}

}  // namespace torvex::reference
