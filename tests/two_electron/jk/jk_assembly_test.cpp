#include "two_electron/jk/jk_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "two_electron/jk/jk_fixture.hpp"

namespace torvex {
namespace {

using testing::BatchHolder;
using testing::JkFixture;
using testing::plain_contributions;
using testing::symmetrised;

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Quartets (i j | k l) with i, k on atom A and j, l on atom B, for the atom pairs (0, 1), (2, 0), (1, 2):
// bra d on A with p on B, ket p on A with s on B.
BatchHolder two_atom_batch(unsigned seed) {
  const std::array<int, 3> A{0, 2, 1}, B{1, 0, 2};
  std::array<std::vector<std::int32_t>, 4> first;
  for (std::size_t n = 0; n < 3; ++n) {
    first[0].push_back(JkFixture::shell(A[n], 2));
    first[1].push_back(JkFixture::shell(B[n], 1));
    first[2].push_back(JkFixture::shell(A[n], 1));
    first[3].push_back(JkFixture::shell(B[n], 0));
  }
  return BatchHolder(QuartetShape{3, {6, 3, 3, 1}}, first, seed);
}

std::vector<double> scratch_block() {
  return std::vector<double>(3 * 225, -7.0);
}

// J and K of the batch by the gather-contract-scatter steps, against the plain formulas: with all
// columns in the strip every contribution lands where the formula puts it; with a strip of some of
// the atoms each lands at it or at its transpose, so A + A^T is the same whatever the split.
TEST(Semble, ContractionIntoStripsAndAtomBlocksMatchesPlainLoops) {
  const BatchHolder holder = two_atom_batch(11);
  for (bool coulomb : {true, false}) {
    JkFixture fx;
    const std::vector<double> plain = plain_contributions(holder.batch, fx.density, coulomb);
    const double tolerance = 1e-13 * largest(plain);
    for (std::array<int, 2> strip :
         {std::array<int, 2>{0, 2}, std::array<int, 2>{0, 1}, std::array<int, 2>{1, 2}}) {
      fx.set_strip(strip[0], strip[1]);
      std::vector<double> d = scratch_block(), r = scratch_block();
      SEMBLE(holder.batch, coulomb ? JkKind::coulomb : JkKind::exchange, true, true, JkRoutes{}, fx.layout,
             fx.densities, fx.slab(), {}, {d, r});
      const std::vector<double> placed = fx.placed_result();
      const std::vector<double> got = symmetrised(placed), want = symmetrised(plain);
      for (std::size_t e = 0; e < got.size(); ++e)
        ASSERT_NEAR(got[e], want[e], tolerance) << (coulomb ? "J" : "K") << " strip " << strip[0] << strip[1];
      if (strip[0] == 0 && strip[1] == 2) {
        for (std::size_t e = 0; e < got.size(); ++e) ASSERT_NEAR(placed[e], plain[e], tolerance);
      }
    }
  }
}

TEST(Semble, SwitchesAndKindsThatFormNothing) {
  const BatchHolder holder = two_atom_batch(12);
  JkFixture fx;
  std::vector<double> d = scratch_block(), r = scratch_block();
  SEMBLE(holder.batch, JkKind::coulomb, false, true, JkRoutes{}, fx.layout, fx.densities, fx.slab(), {},
         {d, r});
  SEMBLE(holder.batch, JkKind::exchange, true, false, JkRoutes{}, fx.layout, fx.densities, fx.slab(), {},
         {d, r});
  SEMBLE(holder.batch, static_cast<JkKind>(3), true, true, JkRoutes{}, fx.layout, fx.densities, fx.slab(), {},
         {d, r});
  EXPECT_EQ(largest(fx.strip_result), 0.0);
  EXPECT_EQ(largest(fx.atom_result), 0.0);
}

// The three cases of the gather, and what a scatter drops or filters.
TEST(PairGather, StripColumnTransposeAtomBlockAndNowhere) {
  JkFixture fx;
  fx.set_strip(1, 1);
  const std::vector<std::int32_t> rows{JkFixture::shell(0, 1), JkFixture::shell(1, 1), JkFixture::shell(2, 1),
                                       JkFixture::shell(2, 1)};
  const std::vector<std::int32_t> columns{JkFixture::shell(1, 0), JkFixture::shell(0, 0),
                                          JkFixture::shell(2, 0), JkFixture::shell(0, 0)};
  const PairColumns pair{4, 3, 1, rows, columns};
  std::vector<double> block(12, 42.0);
  gather_pair(PairGather::strip_or_atom, fx.layout, fx.densities, pair, block);
  for (std::size_t a = 0; a < 3; ++a) {
    const int ia = static_cast<int>(a);
    EXPECT_EQ(block[4 * a + 0], fx.density[JkFixture::at(rows[0] + ia, columns[0])]);  // column in the strip
    EXPECT_EQ(block[4 * a + 1],
              fx.density[JkFixture::at(rows[1] + ia, columns[1])]);  // row's column: transposed
    EXPECT_EQ(block[4 * a + 2], fx.density[JkFixture::at(rows[2] + ia, columns[2])]);  // one atom: its block
    EXPECT_EQ(block[4 * a + 3], 42.0);  // nowhere: left as it was
  }
  // Scatter: the same places; the fourth quartet is dropped; with a filter, flagged quartets only.
  const std::vector<double> ones(12, 1.0);
  scatter_pair(PairScatter::strip_or_atom, fx.layout, fx.slab(), pair, ones);
  const std::vector<double> placed = fx.placed_result();
  EXPECT_EQ(placed[JkFixture::at(rows[0], columns[0])], 1.0);
  EXPECT_EQ(placed[JkFixture::at(columns[1], rows[1])], 1.0);  // the transposed element
  EXPECT_EQ(placed[JkFixture::at(rows[2], columns[2])], 1.0);
  double total = 0;
  for (double x : placed) total += x;
  EXPECT_EQ(total, 9.0);
  const std::vector<std::int32_t> none(4, 0);
  scatter_pair(PairScatter::strip_or_atom, fx.layout, fx.slab(), pair, ones, none);
  total = 0;
  for (double x : fx.placed_result()) total += x;
  EXPECT_EQ(total, 9.0);
}

// Every block size a gather or scatter writes out (s, p, sp whole, d) and the general body (f is
// 10 components), over quartets whose shell pairs lie on atoms (0, 1), (1, 2), (2, 2) and (0, 2).
// With the strip of atom 1 only they take the three cases and the fourth is found nowhere; with
// the strip of every atom each is held at its own column.
TEST(PairGather, EveryBlockSizeFollowsTheThreeCases) {
  const std::array<int, 4> row_atoms{0, 1, 2, 0}, column_atoms{1, 2, 2, 2};
  for (const bool whole : {false, true})
    for (const std::array<int, 2> size :
         {std::array<int, 2>{1, 1}, {3, 1}, {4, 3}, {6, 4}, {6, 6}, {10, 3}, {1, 10}}) {
      JkFixture fx;
      if (!whole) fx.set_strip(1, 1);
      const auto [rows, columns] = size;
      std::vector<std::int32_t> first_rows, first_columns;
      for (std::size_t n = 0; n < 4; ++n) {
        first_rows.push_back(row_atoms[n] * JkFixture::per_atom + (rows == 10 ? 0 : 10 - rows));
        first_columns.push_back(column_atoms[n] * JkFixture::per_atom + (columns == 10 ? 0 : 10 - columns));
      }
      const PairColumns pair{4, rows, columns, first_rows, first_columns};
      const auto words = static_cast<std::size_t>(4 * rows * columns);
      std::vector<double> block(words, 42.0);
      gather_pair(PairGather::strip_or_atom, fx.layout, fx.densities, pair, block);
      for (int b = 0; b < columns; ++b)
        for (int a = 0; a < rows; ++a)
          for (std::size_t n = 0; n < 4; ++n) {
            const double got = block[n + 4 * static_cast<std::size_t>(a + rows * b)];
            const double want =
                n == 3 && !whole ? 42.0 : fx.density[JkFixture::at(first_rows[n] + a, first_columns[n] + b)];
            ASSERT_EQ(got, want) << rows << "x" << columns << " quartet " << n << (whole ? " whole" : "");
          }
      // A scatter of the quartet numbers 1..4 adds each where its gather read.
      for (std::size_t e = 0; e < words; ++e) block[e] = static_cast<double>(e % 4 + 1);
      scatter_pair(PairScatter::strip_or_atom, fx.layout, fx.slab(), pair, block);
      const std::vector<double> placed = fx.placed_result();
      double total = 0;
      for (double x : placed) total += x;
      EXPECT_EQ(total, (whole ? 10.0 : 6.0) * rows * columns) << rows << "x" << columns;
      const int last_row = rows - 1, last_column = columns - 1;
      EXPECT_EQ(placed[JkFixture::at(first_rows[0] + last_row, first_columns[0] + last_column)], 1.0);
      const std::size_t second =
          whole ? JkFixture::at(first_rows[1] + last_row, first_columns[1] + last_column)
                : JkFixture::at(first_columns[1] + last_column, first_rows[1] + last_row);
      EXPECT_EQ(placed[second], 2.0);
      EXPECT_EQ(placed[JkFixture::at(first_rows[2] + last_row, first_columns[2])], 3.0);
      if (whole) {
        EXPECT_EQ(placed[JkFixture::at(first_rows[3], first_columns[3] + last_column)], 4.0);
      }
    }
}

TEST(PairGather, FixedPlacesAndOrbitalDensities) {
  JkFixture fx;
  fx.set_strip(1, 2);
  const int nbf = JkFixture::nbf;
  std::vector<double> C = testing::random_values(static_cast<std::size_t>(nbf * 2), 7), Cold = C;
  Cold[15] += 0.25;  // orbital 0 changed at function 15 only
  fx.densities.orbitals = ConstMatrixView(C.data(), nbf, 2);
  fx.densities.previous_orbitals = ConstMatrixView(Cold.data(), nbf, 2);
  const std::vector<std::int32_t> rows{JkFixture::shell(0, 1)}, columns{JkFixture::shell(1, 2)};
  const PairColumns pair{1, 3, 6, rows, columns};
  std::vector<double> block(18);
  auto element = [&](std::size_t a, std::size_t b) { return block[a + 3 * b]; };
  gather_pair(PairGather::strip_column, fx.layout, fx.densities, pair, block);
  EXPECT_EQ(element(2, 4), fx.density[JkFixture::at(rows[0] + 2, columns[0] + 4)]);
  fx.densities.orbital = 0;
  fx.densities.second_orbital = 1;
  gather_pair(PairGather::orbital, fx.layout, fx.densities, pair, block);
  EXPECT_EQ(element(1, 3), C[2] * C[17]);
  gather_pair(PairGather::orbital_pair, fx.layout, fx.densities, pair, block);
  EXPECT_DOUBLE_EQ(element(1, 3), 0.5 * (C[2] * C[17 + 30] + C[2 + 30] * C[17]));
  fx.densities.orbital_differences = true;
  gather_pair(PairGather::orbital, fx.layout, fx.densities, pair, block);
  EXPECT_NEAR(element(1, 3), 0.0, 1e-16);  // functions 2 and 17 did not change (rounding: products may fuse)
  EXPECT_DOUBLE_EQ(element(0, 1), C[1] * C[15] - Cold[1] * Cold[15]);
  EXPECT_NE(element(0, 1), 0.0);
  const std::vector<std::int32_t> on_atom{JkFixture::shell(2, 1)}, same_atom{JkFixture::shell(2, 0)};
  const PairColumns local{1, 3, 1, on_atom, same_atom};
  gather_pair(PairGather::atom_block, fx.layout, fx.densities, local, block);
  EXPECT_EQ(block[2], fx.density[JkFixture::at(on_atom[0] + 2, same_atom[0])]);
  scatter_pair(PairScatter::atom_block, fx.layout, fx.slab(), local, std::vector<double>{1.0, 2.0, 3.0});
  scatter_pair(PairScatter::strip_column, fx.layout, fx.slab(), pair, std::vector<double>(18, 0.5));
  const std::vector<double> placed = fx.placed_result();
  EXPECT_EQ(placed[JkFixture::at(on_atom[0] + 2, same_atom[0])], 3.0);
  EXPECT_EQ(placed[JkFixture::at(rows[0], columns[0] + 5)], 0.5);
}

}  // namespace
}  // namespace torvex
