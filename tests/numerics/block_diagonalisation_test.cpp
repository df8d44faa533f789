#include "numerics/block_diagonalisation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using Matrix = std::vector<double>;
using Labels = std::vector<std::int32_t>;

// A random orthogonal n x n matrix (Gram-Schmidt of normal deviates).
Matrix random_orthogonal(int n, std::mt19937& random) {
  std::normal_distribution<double> g;
  Matrix q(n * n);
  for (double& x : q) x = g(random);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double d = 0;
      for (int k = 0; k < n; ++k) d += q[k + n * i] * q[k + n * j];
      for (int k = 0; k < n; ++k) q[k + n * j] -= d * q[k + n * i];
    }
    double s = 0;
    for (int k = 0; k < n; ++k) s += q[k + n * j] * q[k + n * j];
    for (int k = 0; k < n; ++k) q[k + n * j] /= std::sqrt(s);
  }
  return q;
}

// V diag(lambda) V^T.
Matrix compose(const Matrix& v, const std::vector<double>& lambda) {
  const int n = static_cast<int>(lambda.size());
  Matrix a(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i + n * j] += v[i + n * k] * lambda[k] * v[j + n * k];
  return a;
}

// |A v - e v| and |V^T V - 1| over all columns.
void expect_eigenpairs(const Matrix& a, const Matrix& v, const std::vector<double>& e, double tolerance) {
  const int n = static_cast<int>(e.size());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double r = -e[j] * v[i + n * j];
      for (int k = 0; k < n; ++k) r += a[i + n * k] * v[k + n * j];
      EXPECT_NEAR(r, 0.0, tolerance) << "residual of column " << j;
    }
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += v[k + n * i] * v[k + n * j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tolerance);
    }
  }
}

TEST(BlockDiagonalisation, SolvesEveryOrderWithSmallResiduals) {
  std::mt19937 random(17);
  const int n = 8;
  const std::vector<double> lambda{-2.0, 0.5, 1.0, 3.0, 3.5, 7.0, 9.0, 11.0};
  const Matrix a = compose(random_orthogonal(n, random), lambda);
  for (int order : {0, -1, 2, -2}) {
    for (int flag : {0, 1}) {
      Matrix v = a;
      std::vector<double> e(n);
      ZDIABLK(flag, order, MatrixView(v.data(), n, n), e, Labels(n, 1));
      expect_eigenpairs(a, v, e, 1e-12);
      for (int k = 1; k < n; ++k) EXPECT_TRUE(order < 0 ? e[k] < e[k - 1] : e[k] > e[k - 1]);
    }
  }
}

// Columns first .. first + count - 1 of v replaced by their rotation by a random orthogonal matrix.
void rotate_within(Matrix& v, int n, int first, int count, std::mt19937& random) {
  const Matrix u = random_orthogonal(count, random);
  const Matrix original = v;
  for (int r = 0; r < n; ++r) {
    for (int j = 0; j < count; ++j) {
      double x = 0;
      for (int k = 0; k < count; ++k) x += original[r + n * (first + k)] * u[k + count * j];
      v[r + n * (first + j)] = x;
    }
  }
}

struct DegenerateCase {
  int n;
  int triple, pair;  // first columns of a three-fold and a two-fold eigenvalue
};

class DegenerateVectors : public ::testing::TestWithParam<DegenerateCase> {};

// A small block (the QR solver) and one large enough for the divide-and-conquer solver.
INSTANTIATE_TEST_SUITE_P(BlockDiagonalisation, DegenerateVectors,
                         ::testing::Values(DegenerateCase{6, 1, 4}, DegenerateCase{90, 17, 60}));

TEST_P(DegenerateVectors, DoNotDependOnTheInputRotation) {
  const auto [n, triple, pair] = GetParam();
  std::mt19937 random(23);
  std::vector<double> lambda(n);
  for (int k = 0; k < n; ++k) lambda[k] = 1.0 + 0.25 * k;
  for (int k = 1; k < 3; ++k) lambda[triple + k] = lambda[triple];
  lambda[pair + 1] = lambda[pair];
  Matrix v = random_orthogonal(n, random);
  // The same matrix from eigenvectors rotated inside each degenerate space.
  Matrix w = v;
  rotate_within(w, n, triple, 3, random);
  rotate_within(w, n, pair, 2, random);
  const Matrix a = compose(v, lambda), b = compose(w, lambda);
  Matrix x = a, y = b;
  std::vector<double> ex(n), ey(n);
  ZDIABLK(1, 0, MatrixView(x.data(), n, n), ex, Labels(n, 3));
  ZDIABLK(1, 0, MatrixView(y.data(), n, n), ey, Labels(n, 3));
  expect_eigenpairs(a, x, ex, 1e-12);
  for (int i = 0; i < n * n; ++i) EXPECT_NEAR(x[i], y[i], 1e-9) << i;
  // The last vector of the triple has the largest first-row element, the others none there before
  // the re-orthonormalisation, so they stay orthogonal to it.
  EXPECT_GT(std::fabs(x[0 + n * (triple + 2)]), 1e-3);
  // Every column's first significant element is positive.
  for (int j = 0; j < n; ++j) {
    int r = 0;
    while (std::fabs(x[r + n * j]) <= 1e-6) ++r;
    EXPECT_GT(x[r + n * j], 0.0);
  }
}

TEST(BlockDiagonalisation, KeepsLabelsApart) {
  // Labels 1, 2, 1, 2: each label's pairs in its own rows' columns, ascending.
  Matrix a{4, 9, 1, 9, 9, 3, 9, 1, 1, 9, 2, 9, 9, 1, 9, 5};
  std::vector<double> e(4);
  ZDIABLK(1, 0, MatrixView(a.data(), 4, 4), e, Labels{1, 2, 1, 2});
  EXPECT_NEAR(e[0], 3 - std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(e[2], 3 + std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(e[1], 4 - std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(e[3], 4 + std::sqrt(2.0), 1e-14);
  for (int j : {0, 2}) {
    EXPECT_EQ(a[1 + 4 * j], 0.0);
    EXPECT_EQ(a[3 + 4 * j], 0.0);
  }
  for (int j : {1, 3}) {
    EXPECT_EQ(a[0 + 4 * j], 0.0);
    EXPECT_EQ(a[2 + 4 * j], 0.0);
  }

  // A negative label is taken as diagonal; order 2 sorts across the labels.
  Matrix d{5, 0.3, 0.3, 3};
  std::vector<double> f(2);
  ZDIABLK(0, 0, MatrixView(d.data(), 2, 2), f, Labels{-1, -1});
  EXPECT_EQ(f, (std::vector<double>{5, 3}));
  EXPECT_EQ(d, (Matrix{1, 0, 0, 1}));
  Matrix s{5, 0.3, 0.3, 3};
  ZDIABLK(0, 2, MatrixView(s.data(), 2, 2), f, Labels{1, 2});
  EXPECT_EQ(f, (std::vector<double>{3, 5}));
  EXPECT_EQ(s, (Matrix{0, 1, 1, 0}));

  Matrix one{-4};
  std::vector<double> g(1);
  ZDIABLK(1, 0, MatrixView(one.data(), 1, 1), g, Labels{7});
  EXPECT_EQ(g[0], -4);
  EXPECT_EQ(one[0], 1);
}

TEST(BlockDiagonalisation, WholeMatrixVariantAndUndecidableTies) {
  std::mt19937 random(29);
  const int n = 5;
  const Matrix a = compose(random_orthogonal(n, random), {1, 1, 2, 3, 3});
  Matrix v = a;
  std::vector<double> e(n);
  OSSYEV("test", MatrixView(v.data(), n, n), e);
  expect_eigenpairs(a, v, e, 1e-12);

  // Two equal columns of one run cannot be ordered.
  Matrix c{0.6, 0.8, 0.6, 0.8};
  std::vector<double> ec{1, 1};
  EXPECT_FATAL(DAYGLO(2, 2, 2, 0, 0, MatrixView(c.data(), 2, 2), ec, 1));
}

}  // namespace
}  // namespace torvex
