#include "numerics/singular_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

struct SvdCase {
  const char* name;
  int m, n, ld;
  std::vector<double> a;         // by columns, leading dimension m
  std::vector<double> smallest;  // the smallest singular values, ascending, as far as they are known
};

std::vector<double> expect_decomposition(const SvdCase& c) {
  const std::size_t m = c.m, n = c.n, ld = c.ld;
  std::vector<double> storage(ld * n, 99.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < m; ++i) storage[i + ld * j] = c.a[i + m * j];
  std::vector<double> w(n, -1.0), v((n + 1) * n, 77.0);
  MatrixView u(storage.data(), m, n, ld);
  SVDCMP(u, w, MatrixView(v.data(), n, n, n + 1));

  double size = 1;
  for (double x : c.a) size = std::max(size, std::fabs(x));
  const double tolerance = 1e-14 * size * static_cast<double>(m + n);
  for (std::size_t j = 0; j < n; ++j) {
    EXPECT_GE(w[j], 0.0) << c.name;
    for (std::size_t i = 0; i < m; ++i) {
      double product = 0;
      for (std::size_t k = 0; k < n; ++k) product += u(i, k) * w[k] * v[j + (n + 1) * k];
      EXPECT_NEAR(product, c.a[i + m * j], tolerance) << c.name << " element " << i << "," << j;
    }
    for (std::size_t k = 0; k < n; ++k) {
      double uu = 0, vv = 0, vvt = 0;
      for (std::size_t i = 0; i < m; ++i) uu += u(i, j) * u(i, k);
      for (std::size_t i = 0; i < n; ++i) vv += v[i + (n + 1) * j] * v[i + (n + 1) * k];
      for (std::size_t i = 0; i < n; ++i) vvt += v[j + (n + 1) * i] * v[k + (n + 1) * i];
      EXPECT_NEAR(uu, j == k ? 1.0 : 0.0, 1e-14 * static_cast<double>(m)) << c.name << " U^T U";
      EXPECT_NEAR(vv, j == k ? 1.0 : 0.0, 1e-14 * static_cast<double>(n)) << c.name << " V^T V";
      EXPECT_NEAR(vvt, j == k ? 1.0 : 0.0, 1e-14 * static_cast<double>(n)) << c.name << " V V^T";
    }
  }
  for (std::size_t i = m; i < ld; ++i) EXPECT_EQ(storage[i], 99.0) << c.name << " padding row";
  EXPECT_EQ(v[n], 77.0) << c.name << " padding row of v";
  return w;
}

std::vector<double> random_matrix(int m, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<double> a(static_cast<std::size_t>(m * n));
  for (double& x : a) x = value(random);
  return a;
}

/// A 5 x 4 matrix of rank 2: columns 3 and 4 are the sum and the difference of columns 1 and 2.
std::vector<double> rank_two_matrix() {
  std::vector<double> a = random_matrix(5, 2, 7);
  a.resize(20);
  for (int i = 0; i < 5; ++i) {
    a[i + 10] = a[i] + a[i + 5];
    a[i + 15] = a[i] - a[i + 5];
  }
  return a;
}

TEST(SingularValues, DecomposeAndReconstruct) {
  // [1 2; 2 4] = 5 u u^T with u = (1, 2)/sqrt 5: singular values 0 and 5. [1 2; 0 0]: the row
  // (1, 2) of length sqrt 5 and a zero singular value for the padding row.
  const std::vector<SvdCase> cases = {
      {"diagonal 3, -2", 2, 2, 2, {3, 0, 0, -2}, {2, 3}},
      {"singular 2 x 2", 2, 2, 3, {1, 2, 2, 4}, {0, 5}},
      {"1 x 2 padded with a zero row", 2, 2, 2, {1, 0, 2, 0}, {0, std::sqrt(5.0)}},
      {"1 x 1 negative", 1, 1, 1, {-0.5}, {0.5}},
      {"zero matrix", 3, 2, 3, {0, 0, 0, 0, 0, 0}, {0, 0}},
      {"square 4 x 4", 4, 4, 6, random_matrix(4, 4, 1), {}},
      {"tall 7 x 3", 7, 3, 9, random_matrix(7, 3, 2), {}},
      {"30 x 20", 30, 20, 31, random_matrix(30, 20, 3), {}},
      {"rank 2 of 5 x 4", 5, 4, 5, rank_two_matrix(), {0, 0}},
      {"wide range of scales", 3, 3, 3, {1e8, 1, 0, 1, 1e-8, 3, 0, 2, 1e-4}, {}},
  };
  for (const SvdCase& c : cases) {
    std::vector<double> w = expect_decomposition(c);
    if (&c == &cases.front()) {
      EXPECT_EQ(w, (std::vector<double>{3, 2}));  // the order the sweeps leave them in
    }
    std::sort(w.begin(), w.end());
    for (std::size_t k = 0; k < c.smallest.size(); ++k) EXPECT_NEAR(w[k], c.smallest[k], 1e-14) << c.name;
  }
}

TEST(SingularValues, LargestValueIsTheSpectralNorm) {
  // The largest singular value squared is the largest eigenvalue of A^T A, found here by power
  // iteration; the sum of the squares is the squared Frobenius norm.
  const int m = 6, n = 4;
  std::vector<double> a = random_matrix(m, n, 11), copy = a, w(n), v(n * n);
  SVDCMP(MatrixView(copy.data(), m, n), w, MatrixView(v.data(), n, n));
  std::vector<double> x(n, 1.0), y(n);
  double lambda = 0;
  for (int iteration = 0; iteration < 500; ++iteration) {
    for (int j = 0; j < n; ++j) {
      y[j] = 0;
      for (int i = 0; i < m; ++i)
        for (int k = 0; k < n; ++k) y[j] += a[i + m * j] * a[i + m * k] * x[k];
    }
    double norm = 0;
    for (double t : y) norm += t * t;
    norm = std::sqrt(norm);
    lambda = norm;
    for (int j = 0; j < n; ++j) x[j] = y[j] / norm;
  }
  EXPECT_NEAR(*std::max_element(w.begin(), w.end()), std::sqrt(lambda), 1e-12);
  double frobenius = 0, squares = 0;
  for (double t : a) frobenius += t * t;
  for (double t : w) squares += t * t;
  EXPECT_NEAR(squares, frobenius, 1e-12);
}

TEST(SingularValues, FatalCalls) {
  testing::CapturedOutput captured;
  // Too many columns: stopped before anything is touched.
  std::vector<double> row(10001, 1.0), w(10001);
  EXPECT_FATAL(SVDCMP(MatrixView(row.data(), 1, 10001), w, MatrixView()));
  std::vector<double> wide = {1, 2}, v(4);
  EXPECT_FATAL(SVDCMP(MatrixView(wide.data(), 1, 2), w, MatrixView(v.data(), 2, 2)));
  const auto lines = captured.output();
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("  svdcmp: increase nmax up to        10001           1"));
  EXPECT_TRUE(has("  svdcmp: fewer rows than columns:           1           2"));
  EXPECT_TRUE(std::equal(wide.begin(), wide.end(), std::vector<double>{1, 2}.begin()));
}

TEST(SingularValues, NoConvergenceIsReportedOnUnitSix) {
  // A NaN never lets an element become negligible, so the sweeps run out. The message goes to
  // unit 6 even when the printed output is on another unit.
  testing::CapturedOutput captured;
  OpenOptions options;
  options.file = (captured.folder() / "iout.txt").string();
  open_unit(16, options);
  standard_units().output = 16;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> a = {nan, 1, 1, 1}, w(2), v(4);
  EXPECT_FATAL(SVDCMP(MatrixView(a.data(), 2, 2), w, MatrixView(v.data(), 2, 2)));
  standard_units().output = 6;
  close_unit(16);
  const auto unit6 = captured.output();
  EXPECT_NE(std::find(unit6.begin(), unit6.end(), " no convergence in 30 iterations"), unit6.end());
  const auto iout = testing::lines_of(testing::read_file(captured.folder() / "iout.txt"));
  EXPECT_EQ(std::find(iout.begin(), iout.end(), " no convergence in 30 iterations"), iout.end());
  EXPECT_FALSE(iout.empty());  // the fatal-error notice
}

}  // namespace
}  // namespace torvex
