#include "numerics/congruence.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace torvex {
namespace {

using Matrix = std::vector<double>;

// Plain triple loops: (A B)(i, j) and X^T (S X).
Matrix plain_product(const Matrix& A, const Matrix& B, int n, int k, int m) {
  Matrix C(n * m, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j)
      for (int p = 0; p < k; ++p) C[i + n * j] += A[i + n * p] * B[p + k * j];
  return C;
}

Matrix plain_congruence(const Matrix& S, const Matrix& X, int n, int m) {
  const Matrix SX = plain_product(S, X, n, n, m);
  Matrix P(m * m, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < n; ++k) P[i + m * j] += X[k + n * i] * SX[k + n * j];
  return P;
}

// A symmetric S and a transformation with the given share of nonzero elements.
struct Case {
  int n, m;
  double filled;  // share of nonzero elements of X
};

class Congruence : public testing::TestWithParam<Case> {};

// A unit-shell-like X (a few elements a column, below one in 16: the products over its entries)
// and a full one (BLAS, and the upper triangle by panels wider than one).
INSTANTIATE_TEST_SUITE_P(Products, Congruence,
                         testing::Values(Case{40, 40, 0.05}, Case{30, 20, 0.0}, Case{150, 140, 1.0},
                                         Case{5, 3, 1.0}));

TEST_P(Congruence, AgreesWithThePlainSums) {
  const auto [n, m, filled] = GetParam();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(-1, 1), pick(0, 1);
  Matrix S(n * n), X(n * m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) S[i + n * j] = S[j + n * i] = u(random);
  for (double& x : X)
    if (pick(random) < filled) x = u(random);
  const Matrix expected = plain_congruence(S, X, n, m);
  const Matrix P = congruence(ConstMatrixView(S.data(), n, n), ConstMatrixView(X.data(), n, m));
  const Matrix upper = upper_congruence(ConstMatrixView(S.data(), n, n), ConstMatrixView(X.data(), n, m));
  ASSERT_EQ(P.size(), expected.size());
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(P[i + m * j], expected[i + m * j], 1e-12 * n) << i << ' ' << j;
      EXPECT_NEAR(upper[i + m * j], i <= j ? expected[i + m * j] : 0.0, 1e-12 * n) << i << ' ' << j;
    }
  }

  // A X, with X's shape and fill as the left factor, into a view with a wider leading dimension.
  Matrix B(m * 7);
  for (double& x : B) x = u(random);
  const Matrix AB = plain_product(X, B, n, m, 7);
  Matrix C((n + 2) * 7, -5.0);
  multiply(ConstMatrixView(X.data(), n, m), ConstMatrixView(B.data(), m, 7),
           MatrixView(C.data(), n, 7, n + 2));
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < n; ++i) EXPECT_NEAR(C[i + (n + 2) * j], AB[i + n * j], 1e-12 * m);
    for (int i = n; i < n + 2; ++i) EXPECT_EQ(C[i + (n + 2) * j], -5.0);
  }
}

}  // namespace
}  // namespace torvex
