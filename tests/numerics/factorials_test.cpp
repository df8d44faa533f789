/*
 * Checks integer factorials and binomials up to the last value that fits, the fatal stop beyond it
 * with its message, and the logarithmic versions against std::lgamma.
 */
#include "numerics/factorials.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

TEST(Factorials, ExactWhileTheyFitAndFatalBeyond) {
  std::int64_t f = 1;
  for (int n = 0; n <= 12; ++n) {
    if (n > 0) f *= n;
    EXPECT_EQ(INFACT(n), f);
  }
  // 13! = 6227020800 exceeds 2147483647, while 12! = 479001600 still fits.
  EXPECT_FATAL(INFACT(13));
  EXPECT_FATAL(INFACT(-1));
  // Binomials by Pascal's rule, as far as they fit.
  std::int64_t row[40] = {1};
  // Stops at row 33, whose largest entry is 1166803110; C(34, 17) = 2333606220 no longer fits.
  for (int n = 0; n < 34; ++n) {
    for (int k = 0; k <= n; ++k) EXPECT_EQ(MBINCO(n, k), row[k]) << n << " " << k;
    // Runs downwards so that row[k - 1] still holds the value of the old row when it is added.
    for (int k = n + 1; k > 0; --k) row[k] += row[k - 1];
  }
  EXPECT_EQ(MBINCO(5, 2), 10);
  EXPECT_EQ(MBINCO(20, 1), 20);
  EXPECT_FATAL(MBINCO(40, 20));  // 137846528820
  EXPECT_FATAL(MBINCO(3, 4));
  EXPECT_EQ(NBINCO(5, 2), 10);
  EXPECT_EQ(NBINCO(30, 15), 155117520);
  EXPECT_FATAL(NBINCO(40, 20));
  EXPECT_FATAL(FACTLN(-2));
}

TEST(Factorials, LanczosLogarithmsAgreeWithTheLibrary) {
  EXPECT_NEAR(FACTLN(0), 0.0, 1e-9);
  EXPECT_NEAR(GAMMALN(0.5), std::log(std::sqrt(std::acos(-1.0))), 1e-9);
  // The tolerance uses lgamma(n + 2) because lgamma(n + 1) is 0 at n = 1 and would leave no
  // margin.
  for (int n : {1, 10, 50, 98, 99, 170})
    EXPECT_NEAR(FACTLN(n), std::lgamma(n + 1.0), 2e-10 * std::lgamma(n + 2.0));
  for (double x : {0.7, 2.5, 13.25, 80.0})
    EXPECT_NEAR(GAMMALN(x), std::lgamma(x), 1e-9 * (1 + std::fabs(std::lgamma(x))));
}

TEST(Factorials, OverflowIsReportedOnTheOutput) {
  testing::CapturedOutput captured;
  EXPECT_FATAL(INFACT(13));
  EXPECT_FATAL(MBINCO(34, 17));
  const auto lines = captured.output();
  auto has = [&](const std::string& text) {
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("futil: infact: factorial too large for an integer"));
  EXPECT_TRUE(has("futil: mbinco: binomial coefficient too large for an integer"));
}

}  // namespace
}  // namespace torvex
