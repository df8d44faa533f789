#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lmp2/dense.hpp"
#include "lmp2/jk_builder.hpp"
#include "lmp2/stored.hpp"
#include "numerics/blas.hpp"
#include "support/strip_store_job.hpp"

namespace torvex::testing {

/// Two-electron integrals of rank-limited form, (mn|ls) = sum_P B_P(m, n) B_P(l, s) with
/// symmetric B_P: the permutational symmetry of real integrals and a positive metric, enough for
/// the J/K algebra. Counts its builds.
class FactorisedIntegrals {
 public:
  FactorisedIntegrals(int n, int rank, std::mt19937& random, double size = 0.3) : n_(n) {
    std::uniform_real_distribution<double> u(-size, size);
    for (int p = 0; p < rank; ++p) {
      lmp2::Matrix b(n, n);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) b(i, j) = b(j, i) = u(random);
      factors_.push_back(b);
    }
  }

  CoulombExchange operator()(ConstMatrixView d) const {
    ++builds;
    lmp2::Matrix coulomb(n_, n_), exchange(n_, n_);
    for (const lmp2::Matrix& b : factors_) {
      lmp2::add(coulomb, b, lmp2::dot(b, d));
      lmp2::add(exchange, lmp2::product(lmp2::product(b, d), b));
    }
    const auto words = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
    return CoulombExchange{
        n_, {coulomb.data(), coulomb.data() + words}, {exchange.data(), exchange.data() + words}};
  }
  JkBuilder builder() const {
    return [this](JobState&, ConstMatrixView d) { return (*this)(d); };
  }

  mutable int builds = 0;

 private:
  int n_;
  std::vector<lmp2::Matrix> factors_;
};

/// A random matrix with entries in [-size, size].
inline lmp2::Matrix random_matrix(int rows, int columns, std::mt19937& random, double size = 1.0) {
  std::uniform_real_distribution<double> u(-size, size);
  lmp2::Matrix a(rows, columns);
  for (double& x : a.span()) x = u(random);
  return a;
}

/// A random symmetric matrix.
inline lmp2::Matrix random_symmetric(int n, std::mt19937& random, double size = 1.0) {
  lmp2::Matrix a = random_matrix(n, n, random, size);
  lmp2::symmetrise(a);
  return a;
}

/// A random symmetric positive definite matrix near the unit matrix.
inline lmp2::Matrix random_overlap(int n, std::mt19937& random) {
  lmp2::Matrix s = random_symmetric(n, random, 0.15);
  for (int i = 0; i < n; ++i) s(i, i) = 1.0;
  return s;
}

/// Columns orthonormal in the metric S (Gram-Schmidt of random columns).
inline lmp2::Matrix orthonormal_columns(const lmp2::Matrix& s, int columns, std::mt19937& random) {
  const int n = s.rows();
  lmp2::Matrix c = random_matrix(n, columns, random);
  for (int j = 0; j < columns; ++j) {
    for (int k = 0; k < j; ++k) {
      lmp2::Matrix ck(n, 1), cj(n, 1);
      for (int i = 0; i < n; ++i) ck(i, 0) = c(i, k), cj(i, 0) = c(i, j);
      const double overlap = lmp2::dot(ck, lmp2::product(s, cj));
      for (int i = 0; i < n; ++i) c(i, j) -= overlap * c(i, k);
    }
    lmp2::Matrix cj(n, 1);
    for (int i = 0; i < n; ++i) cj(i, 0) = c(i, j);
    const double norm = std::sqrt(lmp2::dot(cj, lmp2::product(s, cj)));
    for (int i = 0; i < n; ++i) c(i, j) /= norm;
  }
  return c;
}

/// Solves A x = b densely (LU).
inline std::vector<double> dense_solve(lmp2::Matrix a, std::vector<double> b) {
  const int n = a.rows();
  std::vector<int> pivots(static_cast<std::size_t>(n));
  int info = 0;
  SGESV(n, 1, a.data(), n, pivots.data(), b.data(), n, info);
  EXPECT_EQ(info, 0);
  return b;
}

inline double largest_difference(ConstMatrixView a, ConstMatrixView b) {
  double largest = 0.0;
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) largest = std::max(largest, std::abs(a(i, j) - b(i, j)));
  return largest;
}

}  // namespace torvex::testing
