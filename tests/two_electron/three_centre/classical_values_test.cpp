#include "two_electron/three_centre/classical_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torvex {
namespace {

// [0]^(m) = P (2m - 1)!! / X^(m + 1/2), written out for each order; M = 0 gives the first column only.
TEST(ClassicalValues, DoubleFactorialOverOddPowersOfTheDistance) {
  const std::vector<double> prefactor{1.0, 0.37, 2.5}, distance{4.0, 9.61, 30.25};
  for (int highest : {0, 1, 5}) {
    std::vector<double> values(3 * static_cast<std::size_t>(highest + 1), -1.0);
    CLC0MCL3(prefactor, distance, MatrixView(values.data(), 3, static_cast<std::size_t>(highest + 1)),
             highest);
    for (std::size_t i = 0; i < 3; ++i) {
      double odd = 1;
      for (int m = 0; m <= highest; ++m) {
        const double want = prefactor[i] * odd / std::pow(distance[i], m + 0.5);
        EXPECT_NEAR(values[i + 3 * static_cast<std::size_t>(m)], want, 1e-14 * want);
        odd *= 2 * m + 1;
      }
    }
  }
}

// The older form: P = 1, rows of 225 whatever the point count.
TEST(ClassicalValues, OlderFormHasUnitPrefactorAndFixedRows) {
  const std::vector<double> distance{4.0, 9.61, 30.25}, ones(3, 1.0);
  std::vector<double> table(225 * 4, -1.0), packed(3 * 4, -1.0);
  CLC0MCL2(distance, table, 3);
  CLC0MCL3(ones, distance, MatrixView(packed.data(), 3, 4), 3);
  for (std::size_t m = 0; m < 4; ++m)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(table[i + 225 * m], packed[i + 3 * m]);
  EXPECT_EQ(table[3], -1.0);
}

}  // namespace
}  // namespace torvex
