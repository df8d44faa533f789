// The stand-in's own integrals and Hartree-Fock against the reference cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "standin/hartree_fock.hpp"
#include "standin_cases.hpp"

namespace torvex::standin {
namespace {

TEST(StandinIntegrals, BoysFunctionMatchesItsClosedFormsOnBothSidesOfTheSwitch) {
  for (double T : {0.0, 1e-9, 0.3, 7.5, 39.999, 40.0, 75.0, 900.0}) {
    std::vector<double> F(17);
    boys_function(T, F);
    double f0 = T == 0 ? 1.0 : 0.5 * std::sqrt(std::numbers::pi / T) * std::erf(std::sqrt(T));
    EXPECT_NEAR(F[0], f0, 1e-15 * std::max(1.0, f0)) << T;
    // The recursion 2T F_{m+1} = (2m+1) F_m - exp(-T), and F_m(0) = 1/(2m+1).
    for (int m = 0; m < 16; ++m) {
      if (T == 0) {
        EXPECT_DOUBLE_EQ(F[static_cast<std::size_t>(m)], 1.0 / (2 * m + 1));
      }
      double lhs = 2 * T * F[static_cast<std::size_t>(m + 1)];
      double rhs = (2 * m + 1) * F[static_cast<std::size_t>(m)] - std::exp(-T);
      EXPECT_NEAR(lhs, rhs, 1e-13 * std::max(1.0, std::abs(rhs))) << T << " " << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Light, StandinCases,
                         ::testing::Values("water", "water_in_charges", "methane", "formaldehyde"));

}  // namespace
}  // namespace torvex::standin
