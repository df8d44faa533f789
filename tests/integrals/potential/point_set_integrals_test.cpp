#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "integrals/potential/pair_loop.hpp"
#include "potential_fixture.hpp"
#include "records/process_exit.hpp"

namespace torvex::test {
namespace {

const char* block_name(const OwnedBlock& b) {
  if (b.sp) return "sp";
  static const char* names[] = {"s", "p", "d", "f", "g"};
  return names[b.l];
}

/// Largest deviation from the reference over every block pair the loop computed, with the
/// block pairs it was expected to compute but did not.
struct Comparison {
  double worst = 0.0;
  int missing = 0;
};

Comparison compare_pairs(const PotentialRig& rig, const PointBatch& batch,
                         const std::vector<std::array<double, 3>>& points, const TestAtom& i,
                         const TestAtom& j, bool triangle, const reference::BoysFunction& boys) {
  Comparison result;
  const auto& components = rig.sizes->tables.components;
  for (std::size_t bi = 0; bi < i.blocks.size(); ++bi) {
    for (std::size_t bj = 0; bj < (triangle ? bi + 1 : j.blocks.size()); ++bj) {
      const int col = rig.scratch->columns(static_cast<int>(bi), static_cast<int>(bj));
      if (col == BlockPairColumns::not_computed) {
        ++result.missing;
        continue;
      }
      const int ti = i.blocks[bi].type, tj = j.blocks[bj].type;
      for (int cj = 0; cj < tj; ++cj) {
        for (int ci = 0; ci < ti; ++ci) {
          const double* values = rig.ints.data() + batch_points * (col + ci + ti * cj);
          for (int p = 0; p < batch.count; ++p) {
            const double expected = reference_integral(i.owned[bi], ci, i.centre, j.owned[bj], cj, j.centre,
                                                       points[p], components, boys);
            const double error = std::abs(values[p] - expected);
            if (error > result.worst) {
              result.worst = error;
              if (error > 1e-7)
                ADD_FAILURE() << block_name(i.owned[bi]) << "|" << block_name(j.owned[bj]) << " component "
                              << ci << "," << cj << " point " << p << ": " << values[p] << " vs " << expected;
            }
          }
        }
      }
    }
  }
  return result;
}

class PointSetIntegrals : public ::testing::Test {
 protected:
  TestAtom a = make_atom(0, {0.1, -0.2, 0.3}, test_blocks());
  TestAtom b = make_atom(1, {1.1, 0.7, -0.9}, test_blocks());
  PotentialRig rig{{&a, &b}};
  reference::BoysFunction exact = [](int m, double T) { return reference::boys_exact(m, T); };
  reference::BoysFunction same_table = [this](int m, double T) { return rig.table(m, T); };

  std::vector<std::array<double, 3>> points() {
    auto p = scattered_points(40, 3.0, 7);
    p[0] = a.centre;  // a point on a nucleus
    p[1] = b.centre;
    return p;
  }
};

// Every pair of s, p, sp, d and f blocks in both orders on two centres, against the textbook
// integrals with the exact Boys function and with the same table.
TEST_F(PointSetIntegrals, TwoCentresMatchTheReference) {
  const auto p = points();
  const PointBatch batch = make_batch(p, 8);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  for (auto [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const double r2 = std::pow(first->centre[0] - second->centre[0], 2) +
                      std::pow(first->centre[1] - second->centre[1], 2) +
                      std::pow(first->centre[2] - second->centre[2], 2);
    NAIMF(first->shells(), second->shells(), r2, rig.call(batch, 1));
    const Comparison exact_result = compare_pairs(rig, batch, p, *first, *second, false, exact);
    EXPECT_EQ(exact_result.missing, 0);
    EXPECT_LT(exact_result.worst, 1e-7);
    EXPECT_LT(compare_pairs(rig, batch, p, *first, *second, false, same_table).worst, 1e-12);
  }
}

// The same at one centre: every block pair bj <= bi of an atom.
TEST_F(PointSetIntegrals, OneCentreMatchesTheReference) {
  const auto p = points();
  const PointBatch batch = make_batch(p, 8);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  NAIAT(a.shells(), rig.call(batch, 1));
  const Comparison exact_result = compare_pairs(rig, batch, p, a, a, true, exact);
  EXPECT_EQ(exact_result.missing, 0);
  EXPECT_LT(exact_result.worst, 1e-7);
  EXPECT_LT(compare_pairs(rig, batch, p, a, a, true, same_table).worst, 1e-12);
}

// Mode 2 over points spread far and near: the runs take all three Boys forms, and the
// result stays within the accuracy of the table against the exact Boys function.
TEST_F(PointSetIntegrals, FarAndScaledRunsKeepTheAccuracy) {
  auto p = scattered_points(128, 14.0, 11);
  p[5] = a.centre;
  // A group at the middle of the bond, where every primitive pair has T < 1.
  for (int k = 0; k < 5; ++k)
    for (int d = 0; d < 3; ++d) p[k][d] = 0.5 * (a.centre[d] + b.centre[d]) + 0.01 * (k - d);
  const PointBatch batch = make_batch(p, 5);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  const double r2 = std::pow(a.centre[0] - b.centre[0], 2) + std::pow(a.centre[1] - b.centre[1], 2) +
                    std::pow(a.centre[2] - b.centre[2], 2);
  NAIMF(a.shells(), b.shells(), r2, rig.call(batch, 2));
  std::array<int, 3> kinds{};
  for (int k = 0; k < rig.scratch->pairs.count; ++k)
    for (int r = 0; r < rig.scratch->runs.count[k]; ++r)
      ++kinds[static_cast<int>(rig.scratch->runs.kinds[k][r])];
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
  EXPECT_LT(compare_pairs(rig, batch, p, a, b, false, exact).worst, 1e-7);
  NAIAT(a.shells(), rig.call(batch, 2));
  EXPECT_LT(compare_pairs(rig, batch, p, a, a, true, exact).worst, 1e-7);
}

// With the last two blocks of each atom taken as its derivative set, the derivative-row loops give
// exactly NAIMF's and NAIAT's integrals for the blocks of the derivative set of the first atom
// with the basis blocks of the second, and compute no other block pair.
TEST_F(PointSetIntegrals, DerivativeRowPairsAreTheFullLoopsRows) {
  const auto p = points();
  const PointBatch batch = make_batch(p, 8);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  AtomShells i = a.shells(), j = b.shells();
  i.basis_blocks = j.basis_blocks = 3;
  const double r2 = std::pow(a.centre[0] - b.centre[0], 2) + std::pow(a.centre[1] - b.centre[1], 2) +
                    std::pow(a.centre[2] - b.centre[2], 2);
  for (bool one_centre : {false, true}) {
    SCOPED_TRACE(one_centre ? "one centre" : "two centres");
    const AtomShells& second = one_centre ? i : j;
    if (one_centre)
      NAIAT(i, rig.call(batch, 1));
    else
      NAIMF(i, j, r2, rig.call(batch, 1));
    const BlockPairColumns full = rig.scratch->columns;
    const std::vector<double> full_ints = rig.ints;
    if (one_centre)
      derivative_row_pairs(i, rig.call(batch, 1));
    else
      derivative_row_pairs(i, j, r2, rig.call(batch, 1));
    int compared = 0;
    for (int bi = 0; bi < i.block_count(); ++bi)
      for (int bj = 0; bj < second.block_count(); ++bj) {
        const int column = rig.scratch->columns(bi, bj);
        if (!i.is_derivative(bi) || second.is_derivative(bj) ||
            full(bi, bj) == BlockPairColumns::not_computed) {
          EXPECT_EQ(column, BlockPairColumns::not_computed) << bi << "," << bj;
          continue;
        }
        ASSERT_NE(column, BlockPairColumns::not_computed) << bi << "," << bj;
        const int n = i.blocks[bi].type * second.blocks[bj].type;
        for (int c = 0; c < n; ++c)
          for (int k = 0; k < batch.count; ++k)
            ASSERT_EQ(rig.ints[static_cast<std::size_t>(batch_points * (column + c) + k)],
                      full_ints[static_cast<std::size_t>(batch_points * (full(bi, bj) + c) + k)]);
        ++compared;
      }
    EXPECT_EQ(compared, 2 * 3);  // d and f with s, p and sp
  }
}

// An sp block gives the integrals of its s and p parts as separate blocks, also when one
// primitive has neither part (both coefficients 0).
TEST(SpBlocks, EqualSeparateSAndPBlocks) {
  const OwnedBlock sp = make_block(0, {2.0, 0.6, 0.2}, {0.3, 0.0, 0.6}, {0.5, 0.0, 0.4});
  const OwnedBlock s = make_block(0, {2.0, 0.6, 0.2}, {0.3, 0.0, 0.6});
  const OwnedBlock p = make_block(1, {2.0, 0.6, 0.2}, {0.5, 0.0, 0.4});
  const OwnedBlock d = make_block(2, {1.1, 0.4}, {0.5, 0.6});
  TestAtom a = make_atom(0, {0.2, 0.1, -0.4}, {sp, s, p, d});
  TestAtom b = make_atom(1, {-0.9, 1.3, 0.5}, {sp, s, p, d});
  PotentialRig rig({&a, &b});
  const PointBatch batch = make_batch(scattered_points(17, 2.5, 3), 5);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  auto column = [&](int bi, int ci, int bj, int cj, int ti) {
    return rig.ints.data() + batch_points * (rig.scratch->columns(bi, bj) + ci + ti * cj);
  };
  auto expect_equal = [&](const double* x, const double* y) {
    for (int i = 0; i < batch.count; ++i) EXPECT_NEAR(x[i], y[i], 1e-13 * (1 + std::abs(y[i])));
  };
  for (bool one_centre : {false, true}) {
    if (one_centre)
      NAIAT(a.shells(), rig.call(batch, 1));
    else
      NAIMF(a.shells(), b.shells(), 2.74, rig.call(batch, 1));
    // (sp|sp) against (s|s), (p|s), (s|p), (p|p); blocks 1 = s, 2 = p. One centre keeps bj <= bi.
    if (!one_centre) {
      expect_equal(column(0, 0, 0, 0, 4), column(1, 0, 1, 0, 1));
      for (int x = 0; x < 3; ++x) {
        expect_equal(column(0, 1 + x, 0, 0, 4), column(2, x, 1, 0, 3));
        expect_equal(column(0, 0, 0, 1 + x, 4), column(1, 0, 2, x, 1));
        for (int y = 0; y < 3; ++y) expect_equal(column(0, 1 + x, 0, 1 + y, 4), column(2, x, 2, y, 3));
      }
    }
    // (d|sp) against (d|s) and (d|p).
    for (int c = 0; c < 6; ++c) {
      expect_equal(column(3, c, 0, 0, 6), column(3, c, 1, 0, 6));
      for (int x = 0; x < 3; ++x) expect_equal(column(3, c, 0, 1 + x, 6), column(3, c, 2, x, 6));
    }
  }
}

// A primitive with an s part but no p part cannot be carried by the s/p ratio: a clear stop
// instead of a NaN.
TEST(SpBlocks, ZeroPCoefficientWithAnSPartStops) {
  const OwnedBlock sp = make_block(0, {2.0, 0.6}, {0.3, 0.6}, {0.5, 0.0});
  TestAtom a = make_atom(0, {0.0, 0.0, 0.0}, {sp});
  PotentialRig rig({&a});
  const PointBatch batch = make_batch(scattered_points(3, 1.0, 5), 5);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre});
  EXPECT_THROW(NAIAT(a.shells(), rig.call(batch, 1)), ProcessExit);
}

// Fewer than 5 points per group would need more than 30 groups for a full batch; 0 would divide
// by zero. Both stop; 5 gives 26 groups.
TEST(PointGroups, GroupLengthIsChecked) {
  PointBatch batch;
  EXPECT_THROW(set_point_groups(batch, 128, 4), ProcessExit);
  EXPECT_THROW(set_point_groups(batch, 128, 0), ProcessExit);
  set_point_groups(batch, 128, 5);
  EXPECT_EQ(batch.group_count, 26);
  EXPECT_EQ(batch.group_end[25], 125);
  EXPECT_EQ(batch.group_end[26], 128);
  set_point_groups(batch, 1, 5);
  EXPECT_EQ(batch.group_count, 1);
  EXPECT_EQ(batch.group_end[1], 1);
}

// Uncontracted d and f blocks: one primitive pair, so the one-centre point geometry (5 columns)
// is wider than the two-centre one (4); the work array as sized must hold it (the checked build
// sees any overrun) and the values stay right.
TEST(WorkSizes, UncontractedBasisFitsTheOneCentreGeometry) {
  TestAtom a = make_atom(0, {0.3, -0.1, 0.2}, {make_block(2, {0.8}, {1.0}), make_block(3, {0.5}, {1.0})});
  PotentialRig rig({&a});
  EXPECT_GE(rig.sizes->molecular_frame_columns, 5 + std::max(rig.sizes->offsets.o4, rig.sizes->offsets.o6));
  auto p = scattered_points(128, 2.0, 9);
  const PointBatch batch = make_batch(p, 8);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre});
  NAIAT(a.shells(), rig.call(batch, 1));
  EXPECT_LT(
      compare_pairs(rig, batch, p, a, a, true, [](int m, double T) { return reference::boys_exact(m, T); })
          .worst,
      1e-7);
}

// An s-only basis: total code 1, one column of sums, the buffers of one primitive-pair level each.
TEST(WorkSizes, SOnlyBasis) {
  TestAtom a = make_atom(0, {0, 0, 0}, {make_block(0, {1.0, 0.3}, {0.5, 0.5}), make_block(0, {0.1}, {1.0})});
  PotentialRig rig({&a});
  const LevelOffsets& o = rig.sizes->offsets;
  EXPECT_EQ(o.o1, 1);
  EXPECT_EQ(o.o2, 1 + 4);
  EXPECT_EQ(o.o3, o.o2);
  EXPECT_EQ(o.o4, o.o2);
  EXPECT_EQ(o.o5, 1);
  EXPECT_EQ(o.o6, 1);
  EXPECT_EQ(rig.sizes->molecular_frame_columns, 5 + 4 * 4);
}

}  // namespace
}  // namespace torvex::test

namespace torvex::test {
namespace {

// Total codes: 17 is sized but has no Boys orders for it; 18 and beyond is refused when sizing.
TEST(Limits, TotalAngularMomentum) {
  TestAtom sized = make_atom(0, {0, 0, 0}, {make_block(8, {1.0}, {1.0})});
  PotentialRig rig({&sized});
  const PointBatch batch = make_batch(scattered_points(3, 1.0, 2), 5);
  rig.distances = batch_distances(batch, std::vector<Point>{sized.centre});
  EXPECT_THROW(NAIAT(sized.shells(), rig.call(batch, 1)), ProcessExit);
  TestAtom refused = make_atom(0, {0, 0, 0}, {make_block(9, {1.0}, {1.0})});
  EXPECT_THROW(PotentialRig({&refused}), ProcessExit);
}

// 13 x 13 primitive pairs fill the list exactly; 14 x 13 stop.
TEST(Limits, PrimitivePairList) {
  std::vector<double> e13, c13, e14, c14;
  for (int k = 0; k < 14; ++k) {
    (k < 13 ? e13 : e14).push_back(10.0 / (k + 1));
    (k < 13 ? c13 : c14).push_back(0.1);
  }
  e14.insert(e14.begin(), e13.begin(), e13.end());
  c14.insert(c14.begin(), c13.begin(), c13.end());
  TestAtom a = make_atom(0, {0, 0, 0}, {make_block(0, e13, c13), make_block(0, e14, c14)});
  PotentialRig rig({&a});
  PrimitivePairs pairs;
  EXPECT_EQ(NCONAA(a.blocks[0], a.blocks[0], rig.settings, pairs), 169);
  EXPECT_THROW(NCONAA(a.blocks[1], a.blocks[0], rig.settings, pairs), ProcessExit);
  EXPECT_EQ(NCONAB(a.blocks[0], a.blocks[0], {0, 0, 0}, {0, 0, 1}, 1.0, 1.0, rig.settings, pairs), 169);
  EXPECT_THROW(NCONAB(a.blocks[1], a.blocks[0], {0, 0, 0}, {0, 0, 1}, 1.0, 1.0, rig.settings, pairs),
               ProcessExit);
}

// The prefactor test walks both lists from their last (most diffuse) primitive and stops at the
// first failure; a pair scale of 0 removes every pair.
TEST(Limits, PrefactorScreeningStopsEarly) {
  TestAtom a = make_atom(0, {0, 0, 0}, {make_block(0, {50.0, 5.0, 0.1}, {0.2, 0.3, 0.5})});
  PotentialRig rig({&a});
  rig.settings.pair_cutoff = 1e-3;
  PrimitivePairs pairs;
  const double r2 = 4.0;
  int expected = 0;
  for (double x : {0.1, 5.0, 50.0}) {
    int row = 0;
    for (double y : {0.1, 5.0, 50.0}) {
      if (2 * M_PI / (x + y) * std::exp(-x * y * r2 / (x + y)) <= 1e-3) break;
      ++row;
    }
    if (row == 0) break;
    expected += row;
  }
  EXPECT_EQ(NCONAB(a.blocks[0], a.blocks[0], {0, 0, 0}, {0, 0, 2}, r2, 1.0, rig.settings, pairs), expected);
  EXPECT_GT(expected, 0);
  EXPECT_LT(expected, 9);
  EXPECT_EQ(pairs.p[0], 0.2);
  EXPECT_EQ(NCONAB(a.blocks[0], a.blocks[0], {0, 0, 0}, {0, 0, 2}, r2, 0.0, rig.settings, pairs), 0);
}

}  // namespace
}  // namespace torvex::test

namespace torvex::test {
namespace {

// The block-pair rules of the grid build on an atom pair whose atoms have basis blocks s, p
// (current class 1) and derivative-set blocks d (class 2) and p (class 1).
TEST(GridSelectionRules, BlockPairsComputed) {
  const std::vector<OwnedBlock> blocks = {make_block(0, {1.0, 0.3}, {0.5, 0.5}), make_block(1, {0.8}, {1.0}),
                                          make_block(2, {0.6}, {1.0}), make_block(1, {0.5}, {1.0})};
  TestAtom a = make_atom(0, {0.1, 0.2, 0.3}, blocks);
  TestAtom b = make_atom(1, {1.0, -0.5, 0.9}, blocks);
  PotentialRig rig({&a, &b});
  const std::vector<int> classes = {1, 1, 2, 1};
  AtomShells i = a.shells(), j = b.shells();
  i.basis_blocks = j.basis_blocks = 2;
  i.block_class = j.block_class = classes;
  const std::vector<double> zero_density(max_blocks_per_atom * max_blocks_per_atom, 0.0);
  const PointBatch batch = make_batch(scattered_points(12, 2.0, 1), 6);
  rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
  rig.grid.current_class = 1;
  struct Case {
    int mode, derivative_option, exchange, scale_mode;
    int computed;
  } cases[] = {
      {1, 0, 0, 0, 12},                   // every pair but two derivative-set blocks
      {0, 0, 1, 0, 8},                    // the class-2 derivative block is left out, row and column
      {0, 1, 0, 0, 8},                    // without exchange, pairs with it are left out
      {0, 1, 1, 0, 12}, {0, 1, 1, 1, 0},  // density maxima of 0 remove every primitive pair
      {0, 1, 1, 2, 8},                    // except, in mode 2, where both blocks have the current class
  };
  for (const Case& c : cases) {
    rig.grid.derivative_block_option = c.derivative_option;
    rig.grid.exchange_wanted = c.exchange;
    rig.grid.pair_scale_mode = c.scale_mode;
    rig.grid.density_max = zero_density;
    NAIMF(i, j, 1.9, rig.call(batch, c.mode));
    int computed = 0;
    for (int bi = 0; bi < 4; ++bi)
      for (int bj = 0; bj < 4; ++bj)
        computed += rig.scratch->columns(bi, bj) != BlockPairColumns::not_computed;
    EXPECT_EQ(computed, c.computed) << c.mode << c.derivative_option << c.exchange << c.scale_mode;
    EXPECT_EQ(rig.scratch->columns(2, 3), BlockPairColumns::not_computed);
  }
}

}  // namespace
}  // namespace torvex::test
