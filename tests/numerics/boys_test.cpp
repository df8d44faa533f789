/*
 * Checks the tabulated Boys function F_nu(T) against a long double reference, closed forms and a
 * second builder. Point j stands for T = (10000 - j) / j, so T falls from infinity at j = 0 to 0
 * at j = 10000, and values beyond T = 1 are stored multiplied by T^(nu + 1/2). Some tests pin the
 * stored points, others the reader that interpolates between them. The incomplete gamma routines
 * are compared with each other and with the same stored values.
 */
#include "numerics/boys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "records/process_exit.hpp"
#include "support/boys_reference.hpp"

namespace torvex {
namespace {

const BoysTable& table() {
  // Built on the first call and then shared, so the tests don't each pay for a new table.
  static const BoysTable built = FNU(10000, 16);
  return built;
}

TEST(BoysTable, StoredValuesMatchTheLongDoubleSeries) {
  const BoysTable& t = table();
  double worst = 0.0;
  // Starts at 1 because j = 0 would divide by zero; the end points have their own test.
  for (int j = 1; j < 10000; j += 7) {
    const long double T = (10000.0L - j) / j;
    for (int nu = 0; nu < 16; ++nu) {
      long double expected = reference::boys_function(nu, T);
      if (T > 1) expected *= std::pow(T, nu + 0.5L);
      const double relative = std::fabs(static_cast<double>((t.stored(j, nu) - expected) / expected));
      worst = std::max(worst, relative);
    }
  }
  EXPECT_LT(worst, 1e-14);
}

TEST(BoysTable, EndPointsHoldTheirClosedForms) {
  const BoysTable& t = table();
  EXPECT_DOUBLE_EQ(t.stored(0, 0), 0.886226925452758);
  EXPECT_DOUBLE_EQ(t.stored(0, 1), 0.443113462726379);
  double half_gamma = std::sqrt(std::acos(-1.0)) / 2;
  for (int nu = 0; nu < 16; ++nu) {
    // Gamma(nu + 1/2) = (nu - 1/2) Gamma(nu - 1/2): nu = 1 turns 0.886227 into 0.5 * 0.886227 =
    // 0.443113.
    if (nu > 0) half_gamma *= nu - 0.5;
    EXPECT_NEAR(t.stored(0, nu), half_gamma, 1e-15 * half_gamma);
    EXPECT_EQ(t.stored(10000, nu), 1.0 / (2 * nu + 1));
    EXPECT_EQ(t.stored(10001, nu), 1.0 / (2 * nu + 1));
    // Point 5000 is T = 1 unscaled, point 4999 is scaled by T^(nu + 1/2).
    EXPECT_NEAR(t.stored(5000, nu), static_cast<double>(reference::boys_function(nu, 1.0L)), 1e-16);
    const long double T = 10000.0L / 4999 - 1;
    EXPECT_NEAR(t.stored(4999, nu),
                static_cast<double>(reference::boys_function(nu, T) * std::pow(T, nu + 0.5L)), 1e-15);
  }
}

TEST(BoysTable, ReaderFollowsTheInterpolationContract) {
  const BoysTable& t = table();
  // T = 1.0000001 gives x = 4999.99975, which mixes the scaled point 4999 with the unscaled point
  // 5000; that works because the factor is 1 at T = 1. T = 1e6 gives x of about 0.01 and starts
  // from the limit stored at point 0.
  for (double T : {0.0, 1e-9, 0.37, 1.0, 1.0000001, 2.5, 17.3, 96.0, 4000.0, 9999.0, 1e6}) {
    const double x = 10000.0 / (T + 1.0);
    const int j = static_cast<int>(x);
    const double f = x - j;
    for (int nu = 0; nu < 16; ++nu) {
      double v = t.stored(j, nu) + f * (t.stored(j + 1, nu) - t.stored(j, nu));
      if (T > 1) v /= std::pow(T, nu + 0.5);
      EXPECT_NEAR(t(nu, T), v, 1e-14 * std::fabs(v)) << "T=" << T << " nu=" << nu;
    }
  }
  EXPECT_EQ(t(0, 0.0), 1.0);  // j = 10000, f = 0: the guard point is read, not passed
}

// The interpolation error is what integrals that read the table inherit.
TEST(BoysTable, InterpolatedValuesAreAccurateToTheMeasuredBounds) {
  const BoysTable& t = table();
  double worst_0 = 0.0, worst_15 = 0.0;
  for (int i = 0; i < 200000; ++i) {
    // The sine moves the samples off the regular step of 3e-4, yet T stays at or above 0.
    const double T = 60.0 * i / 200000.0 + 1e-3 * std::sin(i);
    worst_0 = std::max(worst_0, std::fabs(t(0, T) - static_cast<double>(reference::boys_function(0, T))));
    worst_15 = std::max(worst_15, std::fabs(t(15, T) - static_cast<double>(reference::boys_function(15, T))));
  }
  EXPECT_LT(worst_0, 2.5e-9);
  EXPECT_GT(worst_0, 1e-10);  // linear interpolation, not something better
  EXPECT_LT(worst_15, 6e-8);
}

TEST(IncompleteGamma, SeriesAndContinuedFractionAgreeAcrossTheSwitch) {
  for (double a : {0.5, 3.5, 9.5, 15.5}) {
    for (double x : {a + 1.0 - 1e-9, a + 1.0, a + 1.0 + 1e-9, a + 4.0}) {
      const double lower = GSERU(a, x);
      // The series gives the lower function and the fraction the upper one, which add up to
      // Gamma(a). The difference cancels digits, so the tolerance below is relative to Gamma(a),
      // not to the result.
      const double from_upper = std::tgamma(a) - GCFU(a, x);
      EXPECT_NEAR(lower, from_upper, 2e-12 * std::tgamma(a)) << "a=" << a << " x=" << x;
      EXPECT_EQ(GAMM(a, x, std::tgamma(a)), x < a + 1.0 ? lower : from_upper);
    }
  }
  EXPECT_EQ(GSERU(2.5, 0.0), 0.0);
  // gamma(nu + 1/2, T) / 2 is what the table stores beyond T = 1.
  const BoysTable& t = table();
  for (int j : {1, 100, 2500, 4999}) {
    const double T = (10000.0 - j) / j;
    for (int nu : {0, 7, 15})
      EXPECT_NEAR(GAMM(nu + 0.5, T, std::tgamma(nu + 0.5)) / 2, t.stored(j, nu), 1e-11 * t.stored(j, nu));
  }
}

TEST(IncompleteGamma, FailuresStopWithStatusOne) {
  // The unary plus turns the lambdas into plain function pointers, which gives the list a single
  // element type.
  for (auto call : {+[] { GSERU(1.5, -1.0); }, +[] { GSERU(0.5, 1e4); }, +[] { GCFU(0.5, 1e-3); }}) {
    try {
      call();
      ADD_FAILURE() << "returned";
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.status, 1);
    }
  }
}

TEST(BoysTable, OlderBuilderAgreesToItsErrorFunction) {
  const BoysTable old = FNUOLD(10000, 16, false);
  const BoysTable& t = table();
  // Steps of 13 end at 9997, so the guard point 10001 is checked separately below.
  for (int j = 0; j <= 10001; j += 13)
    for (int nu = 0; nu < 16; ++nu) EXPECT_NEAR(old.stored(j, nu), t.stored(j, nu), 2e-7 * t.stored(0, nu));
  EXPECT_EQ(old.stored(10001, 0), 1.0);
  try {
    FNUOLD(10000, 17, false);
    ADD_FAILURE();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

}  // namespace
}  // namespace torvex
