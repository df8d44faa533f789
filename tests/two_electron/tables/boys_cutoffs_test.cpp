#include "two_electron/tables/boys_cutoffs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

TEST(Gramma, HalfIntegerGamma) {
  EXPECT_DOUBLE_EQ(GRAMMA(0), 1.7724538509055159);
  EXPECT_DOUBLE_EQ(GRAMMA(1), std::sqrt(std::numbers::pi) / 2);
  EXPECT_DOUBLE_EQ(GRAMMA(3), 3.3233509704478426);
  for (int m = 0; m < 16; ++m) EXPECT_NEAR(GRAMMA(m) / std::tgamma(m + 0.5), 1.0, 1e-14);
}

// The chain of the driver at eps 1e-10; each root solves x^(m-1/2) e^(-x) = eps Gamma(m+1/2).
TEST(BoysCutoffs, ChainAtTheDefaultAccuracy) {
  const BoysCutoffs cutoffs = boys_cutoffs(1e-10);
  EXPECT_NEAR(cutoffs[0], 20.9328, 5e-5);
  EXPECT_NEAR(cutoffs[1], 24.7511, 5e-5);
  EXPECT_NEAR(cutoffs[2], 27.7247, 5e-5);
  EXPECT_NEAR(cutoffs[15], 54.4494, 5e-5);
  for (int m = 0; m < BoysCutoffs::orders; ++m) {
    const double x = cutoffs[m];
    EXPECT_NEAR(std::pow(x, m - 0.5) * std::exp(-x) / (1e-10 * GRAMMA(m)), 1.0, 1e-9) << "order " << m;
    if (m > 0) {
      EXPECT_GT(x, cutoffs[m - 1]);
    }
  }
  // A looser accuracy gives smaller arguments.
  EXPECT_LT(boys_cutoffs(1e-6)[0], cutoffs[0]);
}

TEST(Calctcut, StartsBelowTheRoot) {
  EXPECT_NEAR(CALCTCUT(1e-10, 0, 3.0), 20.9328, 5e-5);
  EXPECT_NEAR(CALCTCUT(1e-10, 0, 15.0), 20.9328, 5e-5);
  // From the previous order's root, as the driver chains them.
  EXPECT_NEAR(CALCTCUT(1e-10, 2, CALCTCUT(1e-10, 1, 20.9328)), 27.7247, 5e-5);
}

using CalctcutFailure = testing::OutputTest;

TEST_F(CalctcutFailure, NoRootIsFatal) {
  // A start at the maximum of x^(m-1/2) e^(-x) has a zero slope: no Newton step exists, and the
  // run ends with the report rather than with a NaN.
  EXPECT_FATAL(CALCTCUT(1e-10, 1, 0.5));
  const std::string text = printed();
  EXPECT_NE(text.find("inadequate convergence in 500 iterations, calctcut"), std::string::npos);
  EXPECT_NE(text.find(" eps,g,m,x0,error "), std::string::npos);
}

}  // namespace
}  // namespace torvex
