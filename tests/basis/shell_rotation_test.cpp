/*
 * Tests the matrices GETLROT and GETLROT1 build to carry a 3 by 3 coordinate transformation over
 * to the Cartesian functions of a shell. The helpers generate a shell of any degree and return the
 * matrix column-major. The tests then check it against directly evaluated functions, against
 * products of transformations, and against cases known by hand. A target too small for the shell
 * must end the process.
 */
#include "basis/shell_rotation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "records/process_exit.hpp"

namespace torvex {
namespace {

// Components of degree l in descending powers of x, then of y, normalised as N = sqrt((2l-1)!! /
// ((2lx-1)!! (2ly-1)!! (2lz-1)!!)); any order and any positive factors would do.
struct Shell {
  std::vector<std::array<int, 3>> powers;
  std::vector<double> normalisation;
  ShellComponents view() const { return {powers, normalisation}; }
};

// Values at or below zero give 1, which covers (-1)!! for a power of 0; 5 gives 5 * 3 * 1 = 15.
double double_factorial(int n) {
  return n <= 0 ? 1.0 : n * double_factorial(n - 2);
}

// Degree 2 comes out as xx, xy, xz, yy, yz, zz, the order the quarter-turn test relies on for its
// indices.
Shell shell(int l) {
  Shell s;
  for (int x = l; x >= 0; --x)
    for (int y = l - x; y >= 0; --y) {
      const int z = l - x - y;
      s.powers.push_back({x, y, z});
      // For degree 2, xx gets sqrt(3 / 3) = 1 and xy gets sqrt(3 / 1), about 1.732.
      s.normalisation.push_back(
          std::sqrt(double_factorial(2 * l - 1) / (double_factorial(2 * x - 1) * double_factorial(2 * y - 1) *
                                                   double_factorial(2 * z - 1))));
    }
  return s;
}

using Matrix = std::vector<double>;

Matrix transformation(const std::array<double, 9>& R, const Shell& s, bool transposed = false) {
  const int n = s.view().count();
  // Filling with 99 exposes any element the routine fails to write, including those that should be
  // 0.
  Matrix T(n * n, 99.0);
  MatrixView view(T.data(), n, n);
  if (transposed) {
    GETLROT1(ConstMatrixView(R.data(), 3, 3), s.view(), view);
  } else {
    GETLROT(ConstMatrixView(R.data(), 3, 3), s.view(), view);
  }
  return T;
}

// The entries are independent, so the matrix is in general not orthogonal; the properties tested
// hold for any linear map, not just rotations.
std::array<double, 9> random_matrix(std::mt19937& random) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::array<double, 9> R;
  for (double& r : R) r = u(random);
  return R;
}

double monomial(const std::array<int, 3>& p, const std::array<double, 3>& x) {
  return std::pow(x[0], p[0]) * std::pow(x[1], p[1]) * std::pow(x[2], p[2]);
}

// The defining property, checked by evaluating the functions: N_h m_h(R x) = sum_j T(h, j) N_j m_j(x).
TEST(ShellRotation, TransformsTheFunctionsOfEveryShell) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  for (int l = 0; l <= 8; ++l) {
    const Shell s = shell(l);
    const int n = s.view().count();
    const auto R = random_matrix(random);
    const Matrix T = transformation(R, s);
    const std::array<double, 3> x{0.3, -0.7, 1.1};
    std::array<double, 3> y{};
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) y[a] += R[a + 3 * d] * x[d];
    for (int h = 0; h < n; ++h) {
      double expanded = 0.0;
      // Row h holds the expansion of transformed function h, so the sum runs along a row.
      for (int j = 0; j < n; ++j) expanded += T[h + n * j] * s.normalisation[j] * monomial(s.powers[j], x);
      const double direct = s.normalisation[h] * monomial(s.powers[h], y);
      EXPECT_NEAR(expanded, direct, 1e-12 * (1 + std::fabs(direct))) << "l=" << l << " h=" << h;
    }
  }
}

// Transforming by R1 R2 must equal the product of the separate matrices in the same order; random
// matrices do not commute, so a reversed order would fail.
TEST(ShellRotation, IsARepresentationAndItsTwinTheTranspose) {
  std::mt19937 random(11);
  for (int l = 0; l <= 6; ++l) {
    const Shell s = shell(l);
    const int n = s.view().count();
    const auto R1 = random_matrix(random), R2 = random_matrix(random);
    std::array<double, 9> R12{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) R12[i + 3 * j] += R1[i + 3 * k] * R2[k + 3 * j];
    const Matrix T1 = transformation(R1, s), T2 = transformation(R2, s), T12 = transformation(R12, s);
    const Matrix T12t = transformation(R12, s, true);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double product = 0.0;
        for (int k = 0; k < n; ++k) product += T1[i + n * k] * T2[k + n * j];
        EXPECT_NEAR(T12[i + n * j], product, 1e-12 * (1 + std::fabs(product))) << "l=" << l;
        // The twin must match element for element without tolerance.
        EXPECT_EQ(T12t[j + n * i], T12[i + n * j]);
      }
  }
}

TEST(ShellRotation, IdentityInversionAndQuarterTurn) {
  const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::array<double, 9> inversion{-1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (int l = 0; l <= 8; ++l) {
    const Shell s = shell(l);
    const int n = s.view().count();
    const Matrix I = transformation(identity, s), P = transformation(inversion, s);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        EXPECT_EQ(I[i + n * j], i == j ? 1.0 : 0.0);
        // Inversion changes the sign of odd degrees only, since each of the l factors contributes
        // -1.
        EXPECT_EQ(P[i + n * j], i == j ? (l % 2 ? -1.0 : 1.0) : 0.0);
      }
  }
  // y1 = -x2, y2 = x1, y3 = x3: xx goes to yy, xy to -xy. Components: xx xy xz yy yz zz.
  const std::array<double, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
  const Shell d = shell(2);
  const Matrix T = transformation(quarter, d);
  // Row xx, column yy: (-x2)^2 = x2^2. In the next line xy becomes (-x2)(x1), giving -1 on its own
  // diagonal.
  EXPECT_DOUBLE_EQ(T[0 + 6 * 3], 1.0);
  EXPECT_DOUBLE_EQ(T[1 + 6 * 1], -1.0);
  // Not orthogonal from d on: a general rotation mixes xx, yy, zz with a column norm other than 1.
  const double c = std::cos(0.4), sn = std::sin(0.4);
  const std::array<double, 9> rotation{c, sn, 0, -sn, c, 0, 0, 0, 1};
  const Matrix Q = transformation(rotation, d);
  double norm = 0.0;
  // Sums the squares of the xy column: 1 - sin^2(0.8) / 3, about 0.83, well away from 1.
  for (int i = 0; i < 6; ++i) norm += Q[i + 6 * 1] * Q[i + 6 * 1];
  EXPECT_GT(std::fabs(norm - 1.0), 1e-3);
}

TEST(ShellRotation, TooSmallATargetIsFatal) {
  const Shell d = shell(2);
  // A d shell has six components, so 5 by 5 is one short each way.
  std::array<double, 25> T{};
  const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  try {
    GETLROT(ConstMatrixView(identity.data(), 3, 3), d.view(), MatrixView(T.data(), 5, 5));
    // Reached only if the call returns; the expected exit arrives as a ProcessExit exception
    // carrying the status.
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

}  // namespace
}  // namespace torvex
