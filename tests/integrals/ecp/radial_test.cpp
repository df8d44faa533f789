#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "integrals/ecp/radial.hpp"
#include "support/ecp_quadrature.hpp"

namespace torvex {
namespace {

// exp(-z) i_lambda(z) by its power series (positive terms).
double scaled_bessel(int lambda, double z) {
  double term = std::pow(z, lambda), sum = 0;
  for (int i = 1; i <= 2 * lambda + 1; i += 2) term /= i;
  for (int j = 0; j < 2000; ++j) {
    sum += term;
    if (term < 1e-18 * sum) break;
    term *= z * z / (2.0 * (j + 1) * (2 * lambda + 2 * j + 3));
  }
  return std::exp(-z) * sum;
}

// int_0^inf r^m exp(-a r^2 + 2 (k1 + k2) r - shift) prod exp(-2 k r) i_l(2 k r) dr by Gauss-Legendre panels.
double radial_reference(int m, double a, double k1, int l1, double k2, int l2, double shift) {
  std::vector<double> x, w;
  reference::gauss_legendre(24, x, w);
  const double centre = (k1 + k2) / a, width = 1 / std::sqrt(a);
  const double lo = std::max(0.0, centre - 14 * width), hi = centre + 14 * width, panel = width / 2;
  const int panels = static_cast<int>(std::ceil((hi - lo) / panel));
  double sum = 0;
  for (int p = 0; p < panels; ++p) {
    const double start = lo + panel * p;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double r = start + panel * (x[i] + 1) / 2;
      double f = std::pow(r, m) * std::exp(-a * r * r + 2 * (k1 + k2) * r - shift);
      f *= k1 > 0 ? scaled_bessel(l1, 2 * k1 * r) : (l1 == 0 ? 1.0 : 0.0);
      if (l2 >= 0) f *= k2 > 0 ? scaled_bessel(l2, 2 * k2 * r) : (l2 == 0 ? 1.0 : 0.0);
      sum += panel / 2 * w[i] * f;
    }
  }
  return sum;
}

TEST(EcpRadial, GaussianMoments) {
  EXPECT_NEAR(GETFA(0, 1.7), std::sqrt(std::numbers::pi) / (2 * std::sqrt(1.7)), 1e-15);
  EXPECT_NEAR(GETFA(1, 1.7), 1 / 3.4, 1e-15);
  EXPECT_NEAR(GETFA(11, 0.9), radial_reference(11, 0.9, 0, 0, 0, -1, 0), 1e-12 * GETFA(11, 0.9));
}

// FINLP against its definition on both sides of the switch x = 0.3 and far above it.
TEST(EcpRadial, OneBesselVectorMatchesItsDefinition) {
  for (double kappa : {1e-7, 1e-4, 0.05, 0.4, 0.499, 0.501, 0.7, 1.5, 4.0, 12.0})
    for (int n = 0; n <= 2; ++n) {
      const double a = 2.78, dist = 0.9, s = 1 / std::sqrt(a), x = kappa * s;
      const OneBesselArguments args{x, s, std::exp(-kappa * dist), std::exp(x * x - kappa * dist), 16};
      const auto r = FINLP(n, 1.0, 1 / (2 * kappa), args);
      for (int N = 0; N <= 6; ++N)
        for (int lambda = N % 2; lambda <= N; lambda += 2) {
          const double expected = radial_reference(n + N, a, kappa, lambda, 0, -1, kappa * dist);
          EXPECT_NEAR(r[radial_position(N, lambda)], expected, 1e-10 * std::fabs(expected) + 1e-300)
              << "kappa " << kappa << " n " << n << " N " << N << " lambda " << lambda << " x " << x;
        }
    }
}

// The seeds and the vector of the two-Bessel integrals for exponents alpha, beta, zeta and
// distances |CA|, |CB|: A = alpha |CA|, S0 = alpha |CA|^2 + beta |CB|^2.
void check_two_bessel(double alpha, double beta, double zeta, double ca, double cb) {
  const double a = alpha + beta + zeta, s = 1 / std::sqrt(a);
  const double A = alpha * ca, B = beta * cb, S0 = alpha * ca * ca + beta * cb * cb;
  for (int n = 0; n <= 2; ++n) {
    const double ka = A * s, kb = B * s;
    TwoBesselArguments p;
    p.ka = ka;
    p.kb = kb;
    p.s = s;
    const bool closed = ka * kb > 0.2;
    p.X1 = std::exp((closed ? (ka + kb) * (ka + kb) : ka * ka) - S0);
    p.X2 = std::exp((closed ? (ka - kb) * (ka - kb) : kb * kb) - S0);
    p.exp_s0 = std::exp(-S0);
    p.s0 = S0;
    p.A = A;
    p.B = B;
    p.a = a;
    p.np = 7;
    const SeriesTable table = two_bessel_by_series(p) ? SITABL(3, p) : SeriesTable{};
    for (auto [code, m] :
         std::vector<std::pair<int, int>>{{0, n}, {11, n}, {10, n + 1}, {1, n + 1}, {22, n}, {33, n}}) {
      const double expected = radial_reference(m, a, A, code / 10, B, code % 10, S0);
      EXPECT_NEAR(GETFJ(code, m, p, table), expected, 1e-10 * std::fabs(expected))
          << "ka " << ka << " kb " << kb << " code " << code << " m " << m;
    }
    const auto v = FJNLLP(n, 1.0, 1, p).v;
    for (int N = 2; N < 7; ++N) {  // (0,0) for even N, (1,0) for odd N
      const double e0 = radial_reference(n + N, a, A, N % 2, B, 0, S0);
      EXPECT_NEAR(v[2 * N], e0, 1e-9 * std::fabs(e0)) << "ka " << ka << " kb " << kb << " N " << N;
    }
    // The vector shares one table (or one set of moments) among its seeds: the same numbers as
    // the seeds one by one, but for rounding (which the cancelling closed forms of order 3 magnify).
    auto same = [](double x, double y) { return std::fabs(x - y) <= 1e-12 * std::fabs(y); };
    for (int l = 2; l <= 3; ++l) {
      const TwoBesselVector w = FJNLLP(n, 1.0, l, p);
      EXPECT_TRUE(same(w.v[0], GETFJ(11 * l, n, p, table))) << "ka " << ka << " kb " << kb << " l " << l;
      EXPECT_TRUE(same(w.v[1], GETFJ(11, n, p, table))) << "ka " << ka << " kb " << kb;
      EXPECT_TRUE(same(w.v[2], GETFJ(10, n + 1, p, table))) << "ka " << ka << " kb " << kb;
      EXPECT_TRUE(same(w.v[3], GETFJ(1, n + 1, p, table))) << "ka " << ka << " kb " << kb;
      if (l == 3) {
        EXPECT_TRUE(same(w.scalar, GETFJ(22, n, p, table))) << "ka " << ka << " kb " << kb;
      }
    }
  }
}

// The pair at +-w is the two single evaluations.
TEST(EcpRadial, MomentPairIsBothSignsOfTheMoments) {
  for (double w : {0.0, 0.3, -0.8, 2.5, 6.9, 7.1, -12.0}) {
    const FinitePartMomentPair pair = finite_part_moment_pair(w);
    const auto plus = finite_part_moments(w), minus = finite_part_moments(-w);
    for (int q = 0; q < 21; ++q) {
      EXPECT_DOUBLE_EQ(pair.plus[q], plus[q]) << "w " << w << " q " << q - 8;
      EXPECT_DOUBLE_EQ(pair.minus[q], minus[q]) << "w " << w << " q " << q - 8;
    }
  }
}

// Both sides of ka kb = 0.2, of the smaller argument 1 and of ka kb = 6, small and large ones.
TEST(EcpRadial, TwoBesselSeedsMatchTheirDefinition) {
  for (auto [ca, cb] : std::vector<std::pair<double, double>>{{0.02, 0.5},
                                                              {0.5, 1.0},
                                                              {0.72, 1.0},
                                                              {0.73, 1.0},
                                                              {0.3, 4.0},
                                                              {2.0, 3.0},
                                                              {4.0, 6.0},
                                                              {0.06, 9.0}})
    check_two_bessel(0.8, 0.7, 0.4, ca, cb);
  // tight functions far out: large ka, kb
  check_two_bessel(30.0, 8.0, 2.0, 2.0, 1.5);
  check_two_bessel(12.0, 8.0, 1.0, 2.5, 3.0);
  check_two_bessel(0.05, 20.0, 1.0, 3.0, 2.0);
}

}  // namespace
}  // namespace torvex
