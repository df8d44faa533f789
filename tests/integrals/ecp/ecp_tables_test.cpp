/*
 * Checks the precomputed angular tables and the tabulated special functions against closed forms,
 * known values and direct integration. The tables are built once by PREECP, on the first call of
 * tables(), and shared read-only by the tests that need them. Index ranges in the lists are
 * half-open, so last minus first is the number of records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "integrals/ecp/ecp_tables.hpp"

namespace torvex {
namespace {

const EcpTables& tables() {
  static const EcpTables t = PREECP();
  return t;
}

TEST(EcpTables, ListSizesAndFirstRecords) {
  const auto& t = tables();
  // The sizes are pinned, so a record lost or doubled anywhere in the lists shows up even if the
  // first ones stay right.
  EXPECT_EQ(t.local_records.size(), 8494u);
  EXPECT_EQ(t.semilocal_records.size(), 3293u);
  EXPECT_EQ(t.harmonic_terms.size(), 130u);
  // (s, s): one record with sqrt(4 pi).
  ASSERT_EQ(t.local_last[0] - t.local_first[0], 1);
  EXPECT_NEAR(t.local_records[t.local_first[0]].coefficient, std::sqrt(4 * std::numbers::pi), 1e-14);
  // (z, s): the s part and the z part coupled to Y(1, 0).
  ASSERT_EQ(t.local_last[1] - t.local_first[1], 2);
  const auto& r = t.local_records[t.local_first[1] + 1];
  EXPECT_EQ(r.power, 1);
  EXPECT_EQ(r.lambda, 1);
  EXPECT_EQ(r.lambda_mu, 1);
  EXPECT_EQ(r.part_a, (Powers{0, 0, 1}));
  // Y(1, 0) is sqrt(3 / (4 pi)) z on the unit sphere, so writing z through it brings in the
  // inverse factor, about 2.0467.
  EXPECT_NEAR(r.coefficient, std::sqrt(4 * std::numbers::pi / 3), 1e-14);
  ASSERT_EQ(t.semilocal_last[0] - t.semilocal_first[0], 1);
  EXPECT_NEAR(t.semilocal_records[0].coefficient, 1.0, 1e-14);
}

TEST(EcpTables, SphereIntegralsAndOrthonormalHarmonics) {
  const auto& t = tables();
  const double four_pi = 4 * std::numbers::pi;
  EXPECT_DOUBLE_EQ(t.sphere_integrals[0][0][0], four_pi);
  EXPECT_NEAR(t.sphere_integrals[2][0][0], four_pi / 3, 1e-15);
  // The mean of x^2 y^2 z^2 over the sphere is 1 / (3 * 5 * 7) = 1/105. An odd power, as in the
  // next check, integrates to zero.
  EXPECT_NEAR(t.sphere_integrals[2][2][2], four_pi / 105, 1e-15);
  EXPECT_EQ(t.sphere_integrals[1][2][0], 0.0);
  // With all three powers zero, GETDCO reduces to the overlap of two harmonics, here for 49 by 49
  // pairs.
  for (int l1 = 0; l1 <= 6; ++l1)
    for (int m1 = -l1; m1 <= l1; ++m1)
      for (int l2 = 0; l2 <= 6; ++l2)
        for (int m2 = -l2; m2 <= l2; ++m2)
          EXPECT_NEAR(t.GETDCO(l1, m1, 0, 0, 0, l2, m2), (l1 == l2 && m1 == m2) ? 1.0 : 0.0, 1e-13)
              << l1 << " " << m1 << " " << l2 << " " << m2;
}

TEST(EcpTables, HarmonicValuesFollowTheConvention) {
  const auto& t = tables();
  // A unit vector (0.1296 + 0.2304 + 0.64 = 1), as the polynomials below assume r = 1.
  const std::array<double, 3> u{0.36, -0.48, 0.8};
  HarmonicValues y;
  t.ZFNP(u, y, 7);
  EXPECT_NEAR(y(1, 1), 0.48860251190292 * u[0], 1e-13);
  EXPECT_NEAR(y(1, -1), 0.48860251190292 * u[1], 1e-13);
  EXPECT_NEAR(y(2, 0), 0.94617469575756 * u[2] * u[2] - 0.31539156525252, 1e-13);
  const double x = u[0], w = u[1];
  // The bracket is half the imaginary part of (x + iy)^6, so (6, 6) is a sine form although (1, 1)
  // goes with x.
  EXPECT_NEAR(y(6, 6),
              1.3663682103838 *
                  (3 * std::pow(x, 5) * w - 10 * std::pow(x, 3) * std::pow(w, 3) + 3 * x * std::pow(w, 5)),
              1e-12);
  HarmonicValues low;
  low.y[1][0] = 99;
  // A last argument of 1 fills degree 0 only, so the marker 99 must survive; the 7 above reaches
  // degree 6.
  t.ZFNP(u, low, 1);
  EXPECT_EQ(low.y[1][0], 99);
  EXPECT_NEAR(low(0, 0), 0.28209479177388, 1e-14);
}

TEST(EcpTables, KsetOrdersByDegreeThenLexicographically) {
  // The divisors of x^2 y z number 3 * 2 * 2 = 12; those of degree 3 sit at 8, 9 and 10.
  const PartialMonomials k = KSET(2, 1, 1);
  const std::vector<Powers> expected{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 1},
                                     {1, 1, 0}, {2, 0, 0}, {1, 1, 1}, {2, 0, 1}, {2, 1, 0}, {2, 1, 1}};
  EXPECT_EQ(k.entries, expected);
  EXPECT_EQ(k.first[3], 8);
  EXPECT_EQ(k.last[3], 11);
  EXPECT_EQ(KSET(0, 0, 0).entries.size(), 1u);
}

TEST(EcpSpecialFunctions, TablesAndFullPrecision) {
  const auto& s = tables().special;
  EXPECT_NEAR(GETDAWF(s, -1.0), -0.5380795069127684, 1e-10);
  EXPECT_NEAR(dawson(-1.0), -0.5380795069127684, 3e-16);
  EXPECT_NEAR(GETDAWF(s, 10.0), 0.0502538, 1e-7);
  // The integrand exp(t^2) erf(t) is odd, so its integral from 0 is even in x, and the tolerance
  // is zero.
  EXPECT_NEAR(GETDAWERF(s, -1.0), GETDAWERF(s, 1.0), 0);
  EXPECT_NEAR(GETDAWERF(s, 1.0), 0.2999661, 1e-7);
  // From 4.86 on erf differs from 1 by about 6e-12 or less, below the 3e-11 allowed in the scan.
  EXPECT_EQ(GETERRF(s, 4.86), 1.0);
  EXPECT_EQ(GETERRF(s, -5.0), -1.0);
  for (int step = 0; step < 730; ++step) {  // x from 0.01 by 0.0137 to below 10
    const double x = 0.01 + 0.0137 * step;
    EXPECT_NEAR(GETDAWF(s, x), dawson(x), 3e-11) << x;
    EXPECT_NEAR(GETDAWERF(s, x), dawson_erf(x), 3e-11) << x;
    if (x < 4.86) {
      EXPECT_NEAR(GETERRF(s, x), std::erf(x), 3e-11) << x;
    }
  }
  // D_E against the integral of its definition by the trapezoid rule with end corrections.
  for (double x : {0.2, 1.3, 3.0, 6.5, 7.5}) {
    const int n = 20000;
    double sum = 0;
    const double h = x / n;
    for (int i = 0; i <= n; ++i) {
      const double t = i * h;
      const double f = std::exp(t * t - x * x) * std::erf(t);
      sum += (i == 0 || i == n) ? f / 2 : f;
    }
    auto derivative = [x](double t) {
      return 2 * t * std::exp(t * t - x * x) * std::erf(t) +
             std::exp(-x * x) * 2 / std::sqrt(std::numbers::pi);
    };
    // The end correction removes the h^2 error of the trapezoid sum, leaving one of order h^4.
    const double integral = sum * h - h * h / 12 * (derivative(x) - derivative(0));
    EXPECT_NEAR(dawson_erf(x), integral, 1e-10 * dawson_erf(x)) << x;
  }
}

}  // namespace
}  // namespace torvex
