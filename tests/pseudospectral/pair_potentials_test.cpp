#include "pseudospectral/pair_potentials.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pseudospectral/grid_test_molecule.hpp"
#include "runtime/timer.hpp"

namespace torvex {
namespace {

// The clock of the potential integrals runs for the caller that asks for it (the SCF-side
// drivers print it) from the timing print level 3 on, and for no other: it is read twice an atom
// pair and block.
TEST(PairPotentials, KeepTheirCpuTimeOnlyWhenAskedAtTimingLevelThree) {
  const test::GridTestSetup setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(7, true);
  const auto cpu_after_builds = [&](bool asked, int level) {
    PointSetPairPotentials potentials{setup.shells, setup.rig.settings};
    if (asked) potentials.time_integrals();
    clock_settings().timing_print_level = level;
    for (int repeat = 0; repeat < 20; ++repeat)
      for (const GridBlockRecord& block : blocks) {
        potentials.set_points(block);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j <= i; ++j) potentials.compute(i, j);
      }
    clock_settings().timing_print_level = 0;
    return potentials.cpu().user_sys;
  };
  EXPECT_GT(cpu_after_builds(true, 3), 0.0);
  EXPECT_EQ(cpu_after_builds(true, 2), 0.0);
  EXPECT_EQ(cpu_after_builds(false, 3), 0.0);
}

}  // namespace
}  // namespace torvex
