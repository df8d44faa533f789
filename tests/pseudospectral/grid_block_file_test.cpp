/*
 * Writes grid block records to an unformatted unit and reads them back through read_grid_block,
 * checking both the repair of incomplete point groups and the refusal of bad records. The tests
 * build blocks with block_of, alter them, and pass them to write, which leaves the unit open and
 * rewound for reading. A unit must be closed before write opens it again, which matters where one
 * test writes several times.
 */
#include "pseudospectral/grid_block_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// The file name in write and the message text expected in the last test both repeat this number.
constexpr int grid_unit = 41;

class GridBlockFile : public testing::OutputTest {
 protected:
  const std::vector<std::array<double, 3>> atoms{{0.0, 0.0, 0.0}, {0.0, 0.0, 3.0}};

  // Points start on atom 2 at z = 3 and move down by 0.02 each, so they stay nearer to atom 2 for
  // the first 76 points. The weight g + 1 identifies a point after reading. No groups are set
  // here.
  static GridBlockRecord block_of(int npts) {
    GridBlockRecord b;
    b.npts = npts;
    for (int g = 0; g < npts; ++g) {
      b.x[to_size(g)] = 0.01 * g;
      b.z[to_size(g)] = 3.0 - 0.02 * g;
      b.w[to_size(g)] = 1.0 + g;
    }
    return b;
  }
  void write(const std::vector<GridBlockRecord>& blocks) {
    open_unit(grid_unit, {.file = "fort.41", .form = FileForm::unformatted});
    for (const GridBlockRecord& b : blocks) unit(grid_unit).write_record(grid_block_payload(b));
    unit(grid_unit).rewind();
  }
};

TEST_F(GridBlockFile, RecordsReadBackWithEveryPointInAGroup) {
  GridBlockRecord grouped = block_of(40);
  grouped.ngroup = 2;
  grouped.last[0] = 10;
  grouped.last[1] = 25;
  grouped.atom[0] = 1;
  grouped.atom[1] = 2;
  GridBlockRecord full = block_of(128);
  // Thirty groups of four points end at 120, which leaves points 121 to 128 without a group.
  full.ngroup = 30;
  for (int d = 0; d < 30; ++d) {
    full.last[to_size(d)] = 4 * (d + 1);
    full.atom[to_size(d)] = 1;
  }
  write({grouped, block_of(7), full});

  const GridBlockRecord first = read_grid_block(grid_unit, atoms);
  EXPECT_EQ(first.npts, 40);
  EXPECT_EQ(first.w[39], 40.0);
  // Points 26..40 had no group: they form a third one, owned by the atom nearest to point 26.
  EXPECT_EQ(first.ngroup, 3);
  // Point 26 has index 25 and lies at x = 0.25, z = 2.5, about 0.56 bohr from atom 2 and 2.5 from
  // atom 1.
  EXPECT_EQ(first.last[2], 40);
  EXPECT_EQ(first.atom[2], 2);

  const GridBlockRecord second = read_grid_block(grid_unit, atoms);
  EXPECT_EQ(second.ngroup, 1);
  EXPECT_EQ(second.last[0], 7);
  EXPECT_EQ(second.atom[0], 2);

  // Thirty groups already: the last one is extended.
  const GridBlockRecord third = read_grid_block(grid_unit, atoms);
  // Thirty is the largest group count accepted, so no further group can be added for the remaining
  // points.
  EXPECT_EQ(third.ngroup, 30);
  EXPECT_EQ(third.last[29], 128);

  EXPECT_FATAL(read_grid_block(grid_unit, atoms));  // past the last record
}

// The limits are tested one step outside: 129 points and 31 groups fail here, while 128 and 30 are
// read in the test above.
TEST_F(GridBlockFile, CountsThatCannotIndexTheBlockAreFatal) {
  struct Case {
    const char* name;
    void (*spoil)(GridBlockRecord&);
  };
  const Case cases[] = {
      {"no points", [](GridBlockRecord& b) { b.npts = 0; }},
      {"too many points", [](GridBlockRecord& b) { b.npts = 129; }},
      {"negative group count", [](GridBlockRecord& b) { b.ngroup = -1; }},
      {"too many groups", [](GridBlockRecord& b) { b.ngroup = 31; }},
      {"group end beyond the points",
       [](GridBlockRecord& b) { b.ngroup = 1, b.last[0] = 11, b.atom[0] = 1; }},
      {"group ends not increasing",
       [](GridBlockRecord& b) {
         // Equal ends would leave the second group without points.
         b.ngroup = 2, b.last = {5, 5}, b.atom = {1, 1};
       }},
      {"group atom unknown", [](GridBlockRecord& b) { b.ngroup = 1, b.last[0] = 10, b.atom[0] = 3; }},
      // Points and weights feed the distances of the potential integrals and their Boys lookups.
      {"a point that is not a number", [](GridBlockRecord& b) { b.y[3] = std::nan(""); }},
      {"a point beyond the coordinates of a job", [](GridBlockRecord& b) { b.z[9] = -2.0e5; }},
      {"an infinite weight", [](GridBlockRecord& b) { b.w[0] = INFINITY; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridBlockRecord b = block_of(10);
    c.spoil(b);
    write({b});
    EXPECT_FATAL(read_grid_block(grid_unit, atoms));
    // The fatal read leaves the unit open, and the next write opens the same one.
    close_unit(grid_unit);
  }
  // The report's words stand apart ("unit 41holds a bad block:atom= 4" before).
  GridBlockRecord b = block_of(10);
  // The atom number is beyond the two atoms of the fixture, and the report must quote it.
  b.ngroup = 1, b.last[0] = 10, b.atom[0] = 4;
  write({b});
  const std::string printed = fatal_output([&] { read_grid_block(grid_unit, atoms); });
  EXPECT_NE(printed.find(" grid block file unit 41 holds a bad block: atom= 4"), std::string::npos)
      << printed;
}

}  // namespace
}  // namespace torvex
