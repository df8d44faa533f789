#include "two_electron/kernels/auxiliary_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/two_electron_reference.hpp"

namespace torvex {
namespace {

const BoysTable& boys() {
  static const BoysTable table = FNU();
  return table;
}

// T = 0, either side of 1, moderate and huge; every order to 16.
const std::vector<double> arguments = {0.0, 0.3, 1.0, 1.0 + 1e-9, 1.7, 8.5, 40.0, 350.0, 2.0e5};

TEST(Calc0m, AgainstTheSeries) {
  const std::size_t n = arguments.size();
  std::vector<double> prefactor(n), W(n);
  for (std::size_t i = 0; i < n; ++i) prefactor[i] = 0.4 + 0.1 * i, W[i] = 0.9 + 0.05 * i;
  const std::vector<double> prefactor_in = prefactor, W_in = W;
  std::vector<double> values(n * 16, -1.0);
  const reference::BoysOrders exact_boys = reference::exact_boys();
  CALC0M(arguments, prefactor, W, boys(), MatrixView(values.data(), n, 16));
  EXPECT_EQ(prefactor, prefactor_in);
  EXPECT_EQ(W, W_in);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> F(16);
    exact_boys(arguments[i], F);
    for (int m = 0; m < 16; ++m) {
      const double exact = std::sqrt(2 / std::numbers::pi) * prefactor[i] * std::pow(W[i], m + 0.5) *
                           F[static_cast<std::size_t>(m)];
      const double got = values[static_cast<std::size_t>(m) * n + i];
      // The same table read the one way the integral code reads it: to the last bits.
      const double table =
          std::sqrt(2 / std::numbers::pi) * prefactor[i] * std::pow(W[i], m + 0.5) * boys()(m, arguments[i]);
      EXPECT_NEAR(got, table, 1e-13 * std::abs(table)) << "T " << arguments[i] << " m " << m;
      // Against the exact function: the table's linear interpolation (unit step in x = 10000/(T+1))
      // errs by about 4e-9 relative at order 0, 3e-7 at order 4, 2e-6 at order 9 and under 1e-5
      // at order 15; at T = 0 it reads the exact 1/(2m+1).
      const double tolerance = arguments[i] == 0.0 ? 1e-15 : m <= 4 ? 5e-7 : m <= 9 ? 3e-6 : 1e-5;
      EXPECT_NEAR(got, exact, tolerance * std::abs(exact)) << "T " << arguments[i] << " m " << m;
    }
  }
}

TEST(Calc0m, OneCentreAndUnscaledForms) {
  const std::vector<double> zero(3, 0.0), prefactor = {0.5, 1.5, 2.5}, W = {0.7, 1.1, 3.0};
  std::vector<double> general(3 * 6), one_centre(3 * 6), unscaled(3 * 6), x(3);
  CALC0M(zero, prefactor, W, boys(), MatrixView(general.data(), 3, 6));
  CALC0M1C(prefactor, W, boys(), MatrixView(one_centre.data(), 3, 6));
  for (std::size_t k = 0; k < general.size(); ++k) EXPECT_DOUBLE_EQ(one_centre[k], general[k]);
  for (int m = 0; m < 6; ++m)
    EXPECT_NEAR(one_centre[static_cast<std::size_t>(m) * 3],
                std::sqrt(2 / std::numbers::pi) * 0.5 * std::pow(0.7, m + 0.5) / (2 * m + 1), 1e-15);
  // CALC0MB without the prefactor, scaled afterwards, gives CALC0M; x = points / (T + 1).
  const std::vector<double> T = {0.2, 3.0, 90.0};
  CALC0M(T, prefactor, W, boys(), MatrixView(general.data(), 3, 6));
  CALC0MB(T, x, W, boys(), MatrixView(unscaled.data(), 3, 6));
  SCALE0M(prefactor, MatrixView(unscaled.data(), 3, 6));
  for (std::size_t k = 0; k < general.size(); ++k)
    EXPECT_NEAR(unscaled[k], general[k], 1e-15 * std::abs(general[k]));
  EXPECT_DOUBLE_EQ(x[1], 2500.0);
  // One order writes one column only.
  std::vector<double> single(3 * 2, -3.0);
  CALC0M(T, prefactor, W, boys(), MatrixView(single.data(), 3, 1));
  EXPECT_EQ(single[3], -3.0);
  EXPECT_EQ(single[0], general[0]);
  // No quartets: nothing written.
  CALC0M({}, {}, {}, boys(), MatrixView(single.data(), 0, 2));
  EXPECT_EQ(single[3], -3.0);
}

// Quartets are taken a run of 128 at a time: a batch of two runs and a remainder gives, quartet by
// quartet, the bits of one-quartet calls, and CALC0MB's table variable for every quartet.
TEST(Calc0m, ABatchOfSeveralRunsEqualsItsQuartetsOneByOne) {
  constexpr std::size_t n = 300, orders = 5;
  std::vector<double> T(n), prefactor(n), W(n);
  for (std::size_t i = 0; i < n; ++i) {
    T[i] = 0.01 * static_cast<double>(i * i % 997);  // 0 to about 10, both sides of 1
    prefactor[i] = 0.5 + 0.001 * static_cast<double>(i);
    W[i] = 1.5 - 0.002 * static_cast<double>(i);
  }
  std::vector<double> batch(n * orders), unscaled(n * orders), x(n, -1.0);
  CALC0M(T, prefactor, W, boys(), MatrixView(batch.data(), n, orders));
  CALC0MB(T, x, W, boys(), MatrixView(unscaled.data(), n, orders));
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> one(orders), one_unscaled(orders);
    double one_x = 0;
    CALC0M({&T[i], 1}, {&prefactor[i], 1}, {&W[i], 1}, boys(), MatrixView(one.data(), 1, orders));
    CALC0MB({&T[i], 1}, {&one_x, 1}, {&W[i], 1}, boys(), MatrixView(one_unscaled.data(), 1, orders));
    EXPECT_EQ(x[i], one_x) << "quartet " << i;
    EXPECT_EQ(x[i], 10000.0 / (T[i] + 1.0)) << "quartet " << i;
    for (std::size_t m = 0; m < orders; ++m) {
      ASSERT_EQ(batch[m * n + i], one[m]) << "quartet " << i << " order " << m;
      ASSERT_EQ(unscaled[m * n + i], one_unscaled[m]) << "quartet " << i << " order " << m;
    }
  }
}

TEST(Calc0m, AClassBeyondTheTablesOrdersEndsTheRun) {
  const BoysTable small(16, 3);  // orders 0..2
  check_boys_orders(3, small);
  EXPECT_FATAL(check_boys_orders(4, small));
}

}  // namespace
}  // namespace torvex
