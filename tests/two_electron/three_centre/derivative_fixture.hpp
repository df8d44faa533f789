#pragma once

// The derivative tests' check of a Coulomb and an exchange gradient part against the plain
// reference, element by element, with the forces summing to zero.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/derivative_reference.hpp"
#include "two_electron/tables/gradient_parts.hpp"

namespace torvex::testing {

/// One part against the reference, element by element, and its forces summing to zero. Both sides
/// read the same interpolated Boys table, so only rounding separates them.
inline void expect_part(const Gradient& got, const std::vector<double>& expected, int atoms,
                        const char* what) {
  const double largest = largest_magnitude(expected);
  ASSERT_GT(largest, 1e-6) << what;
  for (int x = 0; x < 3; ++x) {
    double total = 0;
    for (int a = 0; a < atoms; ++a) {
      EXPECT_NEAR(got(a, x), expected[static_cast<std::size_t>(3 * a + x)], 1e-10 * largest)
          << what << " atom " << a << " direction " << x;
      total += got(a, x);
    }
    EXPECT_NEAR(total, 0.0, 1e-10 * largest) << what << " forces";
  }
  for (int a = atoms; a < gradient_atoms; ++a)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(got(a, x), 0.0) << what << " beyond the atoms";
}

/// The Coulomb and the exchange part.
inline void expect_gradient(const std::array<Gradient, 2>& got,
                            const std::array<std::vector<double>, 2>& expected, int atoms) {
  expect_part(got[0], expected[0], atoms, "coulomb");
  expect_part(got[1], expected[1], atoms, "exchange");
}

}  // namespace torvex::testing
