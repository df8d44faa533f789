#include "two_electron/new_aabc/rm_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/random_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"

namespace torvex {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct RmFixture {
  int rows, orders;
  std::vector<double> values;
  std::vector<std::int32_t> markers;
  RmTable table;
  RmFixture(int n, int lmax)
      : rows(n),
        orders(lmax),
        values(static_cast<std::size_t>(n * RmTable::components_for(lmax) *
                                        std::max(1, RmTable::slots_for(lmax))),
               nan),
        markers(static_cast<std::size_t>(std::max(1, lmax * RmTable::components_for(lmax))), -7) {
    table = {n, lmax, RmTable::slots_for(lmax), values, markers};
  }
  // sum over m of the coefficient of [0]^(m) times F(j, m)
  double combine(int j, int r, ConstMatrixView F) const {
    double sum = 0;
    for (int m = 1; m <= orders; ++m)
      if (const int s = table.marker(m, r); s != 0)
        sum += table.slot_values(r, s)[static_cast<std::size_t>(j)] *
               F(static_cast<std::size_t>(j), static_cast<std::size_t>(m));
    return sum;
  }
};

// The table's combinations reproduce the Hermite recursion itself for every component to level 8.
TEST(RmTables, CombinationsEqualTheHermiteRecursion) {
  const int n = 7;
  for (int lmax : {1, 2, 3, 5, 8}) {
    RmFixture fixture(n, lmax);
    std::vector<double> pa = testing::random_values(3 * n, 11u + static_cast<unsigned>(lmax));
    std::vector<double> zero = testing::random_values(static_cast<std::size_t>(n * (lmax + 1)), 3u);
    for (double& z : zero) z = 1.5 + z;  // positive, as the zero-order values are
    const ConstMatrixView vector(pa.data(), n, 3), F(zero.data(), n, static_cast<std::size_t>(lmax + 1));
    CALPMR(vector, fixture.table);
    const int H = RmTable::components_for(lmax);
    std::vector<double> R(static_cast<std::size_t>(n * H));
    CALCR(lmax, vector, F, MatrixView(R.data(), n, static_cast<std::size_t>(H)));
    for (int r = 0; r < H; ++r)
      for (int j = 0; j < n; ++j) {
        const double want = R[static_cast<std::size_t>(j + n * r)];
        EXPECT_NEAR(fixture.combine(j, r, F), want, 1e-12 * std::max(1.0, std::abs(want)))
            << "lmax " << lmax << " component " << r << " row " << j;
      }
  }
}

// The slot order the readers rely on: level 2 puts the product first and the -1 second; higher
// levels take the orders in ascending order. Lmax = 0 writes nothing.
TEST(RmTables, SlotOrderAndMarkers) {
  const std::vector<double> pa{0.3, -0.7, 1.1};
  const ConstMatrixView vector(pa.data(), 1, 3);
  {
    RmFixture none(1, 0);
    CALPMR(vector, none.table);
    EXPECT_EQ(none.markers[0], -7);
  }
  {
    RmFixture one(1, 1);
    CALPMR(vector, one.table);
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(one.table.marker(1, d), 1);
      EXPECT_EQ(one.table.slot_values(d, 1)[0], pa[static_cast<std::size_t>(d)]);
    }
  }
  RmFixture three(1, 3);
  CALPMR(vector, three.table);
  const int xx = 3, xy = 4, xxx = 9, xyz = 13;
  EXPECT_EQ(three.table.marker(2, xx), 1);
  EXPECT_EQ(three.table.marker(1, xx), 2);
  EXPECT_DOUBLE_EQ(three.table.slot_values(xx, 2)[0], -1.0);
  EXPECT_EQ(three.table.marker(1, xy), 0);
  EXPECT_EQ(three.table.marker(2, xy), 1);
  EXPECT_EQ(three.table.marker(2, xxx), 1);
  EXPECT_EQ(three.table.marker(3, xxx), 2);
  EXPECT_NEAR(three.table.slot_values(xxx, 1)[0], -3 * pa[0], 1e-15);
  EXPECT_NEAR(three.table.slot_values(xxx, 2)[0], pa[0] * pa[0] * pa[0], 1e-15);
  EXPECT_EQ(three.table.marker(2, xyz), 0);
  EXPECT_EQ(three.table.marker(3, xyz), 1);
  // xyz has one order: its second slot is never written.
  EXPECT_TRUE(std::isnan(three.table.slot_values(xyz, 2)[0]));
}

TEST(RmTables, ZeroingTouchesOnlyTheTable) {
  RmFixture fixture(4, 3);
  std::vector<double> words(fixture.values.size() + 5, nan);
  RmTable table = fixture.table;
  table.values = std::span<double>(words).first(fixture.values.size());
  PMRZERO(table);
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(std::isnan(words[i]), i >= fixture.values.size()) << i;
}

// Level 21 needs 2023 columns, more than the level builder's 2000 slot counters; level 20 (1770)
// builds.
using RmTableLimits = testing::OutputTest;
TEST_F(RmTableLimits, MoreThan2000ColumnsAreRefused) {
  RmFixture fits(1, 20);
  const std::vector<double> pa{0.3, -0.2, 0.1};
  CALPMR(ConstMatrixView(pa.data(), 1, 3), fits.table);
  EXPECT_NE(fits.table.marker(20, RmTable::components_for(20) - 1), 0);
  RmFixture refused(1, 21);
  EXPECT_FATAL(CALPMR(ConstMatrixView(pa.data(), 1, 3), refused.table));
  EXPECT_NE(printed().find(" NC TOO SMALL IN CALCRNM"), std::string::npos);
}

// The look at a table by eye: row 2 of the first slot of every column, on the log.
TEST_F(RmTableLimits, PrintmeWritesRowTwoOfEveryColumnOnTheLog) {
  RmFixture fixture(2, 2);
  const std::vector<double> pa{0.3, -0.2, 0.1, 0.5, 0.7, -0.4};
  CALPMR(ConstMatrixView(pa.data(), 2, 3), fixture.table);
  PRINTME(fixture.table);
  close_unit(0);
  const std::string log = read_file("fort.0");
  std::size_t lines = 0;
  for (std::size_t at = log.find("Pmr(2,ir,1)"); at != std::string::npos;
       at = log.find("Pmr(2,ir,1)", at + 1))
    ++lines;
  EXPECT_EQ(lines, 9U) << log;  // levels 1 and 2
  // Column 2 is y of row 2; column 4 (xx) its x squared.
  EXPECT_NE(log.find("2  5.0000000000000000E-001"), std::string::npos) << log;
  EXPECT_NE(log.find("4  4.0000000000000008E-002"), std::string::npos) << log;
}

}  // namespace
}  // namespace torvex
