#include "standin/cartesian_tables.hpp"

#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "standin/elements.hpp"
#include "state/fixed_table.hpp"

namespace torvex::standin {

std::vector<Powers> cartesian_components(int l) {
  if (l == 0) return {{0, 0, 0}};
  if (l == 1) return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (l == 2) return {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
  if (l == 3)
    return {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 1, 0},
            {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 1, 1}};
  std::vector<Powers> list;
  for (int a = 0; a <= l; ++a)
    for (int b = 0; b <= l - a; ++b) list.push_back({a, b, l - a - b});
  return list;
}

double double_factorial_odd(int n) {
  double value = 1;
  for (int k = 2 * n - 1; k > 1; k -= 2) value *= k;
  return value;
}

double component_norm(const Powers& p) {
  int l = p[0] + p[1] + p[2];
  return std::sqrt(double_factorial_odd(l) /
                   (double_factorial_odd(p[0]) * double_factorial_odd(p[1]) * double_factorial_odd(p[2])));
}

namespace {

// <x^a y^b z^c | x^a' y^b' z^c'> over one Gaussian, up to a factor common to the shell.
double monomial_overlap(const Powers& p, const Powers& q) {
  double value = 1;
  for (int d = 0; d < 3; ++d) {
    int s = p[d] + q[d];
    if (s % 2 != 0) return 0;
    value *= double_factorial_odd(s / 2);
  }
  return value;
}

double monomial_self(const Powers& p) {
  return monomial_overlap(p, p);
}

int index_of(const std::vector<Powers>& list, const Powers& p) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == p) return static_cast<int>(i);
  throw std::logic_error("component not in shell");
}

// Gram-Schmidt in the metric S of the candidates in turn; keeps those that are independent.
void orthonormalise_into(std::vector<std::vector<double>>& basis, std::vector<double> v,
                         const std::vector<double>& S, std::size_t n) {
  auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s += a[i] * S[i + j * n] * b[j];
    return s;
  };
  double before = std::sqrt(dot(v, v));
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& b : basis) {
      double c = dot(b, v);
      for (std::size_t i = 0; i < n; ++i) v[i] -= c * b[i];
    }
  double norm = std::sqrt(dot(v, v));
  if (norm < 1e-8 * before) return;
  for (double& x : v) x /= norm;
  basis.push_back(std::move(v));
}

}  // namespace

std::vector<double> one_centre_overlap(int l) {
  auto c = cartesian_components(l);
  std::size_t n = c.size();
  std::vector<double> S(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      S[i + j * n] = monomial_overlap(c[i], c[j]) / std::sqrt(monomial_self(c[i]) * monomial_self(c[j]));
  return S;
}

HarmonicPair harmonic_matrices(int l) {
  auto c = cartesian_components(l);
  std::size_t n = c.size();
  std::vector<double> S = one_centre_overlap(l);
  // In normalised components a monomial m is sqrt(self(m)) times its component.
  std::vector<std::vector<double>> lower;
  if (l >= 2) {
    for (const Powers& m : cartesian_components(l - 2)) {
      std::vector<double> v(n, 0.0);
      for (int d = 0; d < 3; ++d) {
        Powers p = m;
        p[d] += 2;
        int i = index_of(c, p);
        v[static_cast<std::size_t>(i)] += std::sqrt(monomial_self(p));
      }
      orthonormalise_into(lower, v, S, n);
    }
  }
  // The harmonics: each component made S-orthogonal to the lower-l space and to those before.
  std::vector<std::vector<double>> all = lower;
  std::vector<std::vector<double>> harmonics;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> v(n, 0.0);
    v[i] = 1;
    std::size_t had = all.size();
    orthonormalise_into(all, v, S, n);
    if (all.size() > had) harmonics.push_back(all.back());
  }
  if (harmonics.size() != 2 * to_size(l) + 1) throw std::logic_error("harmonic count");
  HarmonicPair pair;
  pair.aosh.assign(n * n, 0.0);
  pair.shao.assign(n * n, 0.0);
  std::size_t column = 0;
  for (const auto* set : {&harmonics, &lower})
    for (const auto& v : *set) {
      for (std::size_t i = 0; i < n; ++i) pair.aosh[i + column * n] = v[i];
      ++column;
    }
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0;
      for (std::size_t j = 0; j < n; ++j) s += S[i + j * n] * pair.aosh[j + k * n];
      pair.shao[i + k * n] = s;
    }
  return pair;
}

namespace {

/// Component counts and offsets by type (l + 1 up to 30); the Cartesian exponents and norms of
/// every component up to l = 16, and the component index of each exponent triple up to l = 8.
void fill_component_tables(JobState& job) {
  auto& angular = job.angular_tables;
  auto& sizes = job.shell_size_tables;
  for (int L = 1; L <= 30; ++L) sizes.component_count(static_cast<std::size_t>(L)) = L * (L + 1) / 2;
  sizes.component_offset(1) = 0;
  for (int L = 1; L <= 30; ++L)
    sizes.component_offset(to_size(L) + 1) =
        sizes.component_offset(static_cast<std::size_t>(L)) + L * (L + 1) / 2;
  for (int L = 1; L <= 17; ++L) {
    auto c = cartesian_components(L - 1);
    for (std::size_t i = 0; i < c.size(); ++i) {
      std::size_t row = i + 1 + 153 * static_cast<std::size_t>(L - 1);
      for (std::size_t d = 0; d < 3; ++d) angular.cart_exponents(row, d + 1) = c[i][d] + 1;
      angular.cart_norm(i + 1, static_cast<std::size_t>(L)) = component_norm(c[i]);
    }
  }
  // cart_component_index(a+1, b+1, c+1) = off(L) + position of the component, for L up to 9.
  for (int L = 1; L <= 9; ++L) {
    auto c = cartesian_components(L - 1);
    for (std::size_t i = 0; i < c.size(); ++i) {
      std::size_t row = to_size(c[i][0]) + 9 * to_size(c[i][1]) + 1;
      job.cart_component_index.cart_component_index(row, to_size(c[i][2]) + 1) =
          sizes.component_offset(static_cast<std::size_t>(L)) + static_cast<int>(i) + 1;
    }
  }
}

/// The harmonic matrices of MATZLM (square, aosh and shao) and of MATXLM (the 2L-1 harmonic
/// columns of aosh): column k of type L starts at the 1-based element offset(L, k) of its store.
void fill_harmonic_tables(JobState& job) {
  std::size_t position = 1, harmonic_position = 1;
  for (int L = 1; L <= 9; ++L) {
    HarmonicPair pair = harmonic_matrices(L - 1);
    std::size_t n = static_cast<std::size_t>(L * (L + 1) / 2);
    for (std::size_t k = 0; k < n; ++k) {
      job.zmatrix_state.matzlm_offsets(k + 1 + 45 * static_cast<std::size_t>(L - 1)) =
          static_cast<std::int32_t>(position);
      for (std::size_t i = 0; i < n; ++i) {
        job.basis_tables.matzlm_store_1(position + i) = pair.aosh[i + k * n];
        job.basis_tables.matzlm_store_2(position + i) = pair.shao[i + k * n];
      }
      position += n;
      if (k >= static_cast<std::size_t>(2 * L - 1)) continue;
      job.cutoff_set_table.matxlm_offsets(k + 1 + 17 * static_cast<std::size_t>(L - 1)) =
          static_cast<std::int32_t>(harmonic_position);
      for (std::size_t i = 0; i < n; ++i)
        job.basis_tables.matxlm_store(harmonic_position + i) = pair.aosh[i + k * n];
      harmonic_position += n;
    }
  }
}

}  // namespace

void fill_constant_tables(JobState& job) {
  fill_component_tables(job);
  fill_harmonic_tables(job);
  auto& constants = job.math_constants;
  for (int n = 0; n <= 16; ++n) constants.norm_l_table(to_size(n) + 1) = double_factorial_odd(n);
  constants.cart_norm_d = std::sqrt(3.0);
  constants.pi = std::numbers::pi;
  constants.nai_prefactor = 2 * std::numbers::pi;
  constants.sqrt_pi = std::sqrt(std::numbers::pi);
  constants.boys_far_factor = std::sqrt(std::numbers::pi) / 2;
  constants.norm_const = std::pow(std::numbers::pi, 1.5);
  // f components xyy and xyz relative to xxx, squared (the package keeps them squared).
  job.carried.cart_norm_f1_squared = 5.0;
  job.carried.cart_norm_f2_squared = 15.0;
  for (int z = 0; z < element_count; ++z) {
    std::string symbol(element_symbol(z));
    job.zmatrix_state.element_symbols.at(static_cast<std::size_t>(z)).assign(symbol);
    for (char& ch : symbol) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    job.zmatrix_state.lowercase_symbols.at(static_cast<std::size_t>(z)).assign(symbol);
  }
}

}  // namespace torvex::standin
