/*
 * Takes superblock columns from memory to their file records and back, and checks the summing of
 * columns held in memory. The round trip fills the accumulators one superblock at a time, passes
 * them to JDISKIT, and calls JINIT only once both superblocks are out, so a record overwritten by
 * the later one would show as a mismatch. The CPRCZZ test works on plain vectors and uses no file.
 */
#include "pseudospectral/scf_side/superblock_accumulators.hpp"

#include <gtest/gtest.h>

#include "storage/work_files.hpp"
#include "support/output_capture.hpp"
#include "support/random_values.hpp"

namespace torvex {
namespace {

class SuperblockAccumulatorFile : public testing::OutputTest {};

// Two superblocks of a grid of five blocks (3 + 2), two densities: every column comes back from
// its own record, and ZEROJG clears what the next superblock reuses.
TEST_F(SuperblockAccumulatorFile, ColumnsComeBackFromTheirRecords) {
  INITIO(WorkFileSizes{.nbf = 2, .mtrip = 2});
  constexpr int nblocks = 5, densities = 2;
  SuperblockAccumulators acc(densities, 3);
  std::vector<std::vector<double>> written(nblocks * densities);
  for (int b0 : {1, 4}) {
    const int nb = std::min(3, nblocks - b0 + 1);
    ZEROJG(acc, 3);
    for (int i = 1; i <= 3; ++i)
      for (int h = 1; h <= densities; ++h)
        for (int k = 1; k <= accumulator_kinds; ++k) EXPECT_EQ(acc.column(k, h, i)[5], 0.0);
    for (int i = 1; i <= nb; ++i)
      for (int h = 1; h <= densities; ++h) {
        // The seed differs for every grid block and density (21 for the first, 62 for the last),
        // so data read from another block's record cannot pass as a match.
        const auto values = testing::random_values(accumulator_kinds * accumulator_points,
                                                   static_cast<unsigned>(10 * (b0 + i) + h));
        for (int k = 1; k <= accumulator_kinds; ++k)
          std::copy_n(values.begin() + (k - 1) * accumulator_points, accumulator_points,
                      acc.column(k, h, i).begin());
        // The grid block number is b0 + i - 1, counted from 1. For b0 = 4, i = 2, h = 2 the index
        // is 5 + 4 + 2 - 2 = 9, the last of the ten entries.
        written[static_cast<std::size_t>((h - 1) * nblocks + b0 + i - 2)] = values;
      }
    JDISKIT(acc, b0, nb, nblocks, b0 == 1 ? 2 : 0);
  }
  const std::string lines = printed();
  EXPECT_NE(lines.find("Write Hams"), std::string::npos);
  EXPECT_NE(lines.find("J47 ham ib irec"), std::string::npos);
  EXPECT_EQ(lines.find("J48 ham ib irec"), std::string::npos);
  for (int h = 1; h <= densities; ++h)
    for (int b = 1; b <= nblocks; ++b) {
      std::vector<double> columns(accumulator_points * accumulator_kinds);
      JINIT(h, b, nblocks, MatrixView(columns.data(), accumulator_points, accumulator_kinds), 0);
      EXPECT_EQ(columns, written[static_cast<std::size_t>((h - 1) * nblocks + b - 1)]) << h << " " << b;
    }
  // The kind runs fastest, then the grid block, then the density: density 2, block 3, kind 4 gives
  // (5 + 2) * 10 + 4 = 74.
  EXPECT_EQ(accumulator_record(2, 3, nblocks, 4), ((2 - 1) * 5 + 2) * 10 + 4);
}

// CPRCZZ adds every s-th column from column m: s = nham, or nham - 1 with GVB pairs.
TEST(ResidentColumns, EverySthColumnFromTheFirstGiven) {
  for (const bool gvb : {false, true}) {
    std::vector<double> source(6 * accumulator_points), target(6 * accumulator_points, 0.0);
    for (std::size_t c = 0; c < 6; ++c)
      std::fill_n(source.begin() + static_cast<std::ptrdiff_t>(c * accumulator_points), accumulator_points,
                  static_cast<double>(c + 1));
    CPRCZZ(2, 2, 3, gvb, source, target);
    // Two columns are taken from column 2 on: 2 and 5 at step 3, 2 and 4 at step 2. Source column
    // c holds the constant c, so each value names the column it came from.
    const std::vector<double> expected =
        gvb ? std::vector<double>{0, 2, 0, 4, 0, 0} : std::vector<double>{0, 2, 0, 0, 5, 0};
    for (std::size_t c = 0; c < 6; ++c)
      EXPECT_EQ(target[c * accumulator_points + 7], expected[c]) << gvb << c;
    CPRCZZ(0, 1, 3, gvb, source, target);  // nothing
  }
}

}  // namespace
}  // namespace torvex
