#pragma once

// A molecule of four atoms off the axes for the driver's tests, a unit file of the test's own for
// the pair classes, and the comparison of whole matrices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "records/units.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/exchange_pairs.hpp"

namespace torvex::testing {

// The four-centre class spools its pair units to a file of the test's own.
class DriverTest : public testing::PairScratchUnitTest {};

struct Case {
  const char* name;
  int highest_l;  // 0 s only, 1 with sp, 2 with d, 3 with an f shell
};

// Four atoms off the axes, two kinds: atoms 0 and 2 carry the heavy basis, 1 and 3 a light one.
inline ClassMolecule four_atoms(int highest_l) {
  ClassMolecule m;
  m.centres = {{0.31, -0.22, 0.13}, {1.52, 0.74, -0.41}, {-0.93, 1.37, 0.88}, {0.46, -1.61, 1.24}};
  m.kinds = {0, 1, 0, 1};
  for (int atom : {0, 1, 2, 3}) {
    const bool heavy = atom % 2 == 0;
    m.basis.add(atom, 0, {3.4, 0.62}, {0.45, 0.65});
    if (highest_l >= 1) m.basis.add(atom, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});  // sp
    if (heavy && highest_l >= 2) m.basis.add(atom, 2, {0.9, 0.28}, {0.7, 0.5});
    if (heavy && highest_l >= 3) m.basis.add(atom, 3, {0.65}, {1.0});
  }
  return m;
}

inline void expect_close(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  const double largest = testing::largest_magnitude(want);
  ASSERT_GT(largest, 0.0);
  ASSERT_EQ(got.size(), want.size());
  double error = 0;
  for (std::size_t e = 0; e < got.size(); ++e) error = std::max(error, std::abs(got[e] - want[e]));
  // Both sides read the same interpolated Boys table: only rounding separates them.
  EXPECT_LE(error, 1e-10 * largest) << what;
}

}  // namespace torvex::testing
