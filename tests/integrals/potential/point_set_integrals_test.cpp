#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "integrals/potential/pair_loop.hpp"
#include "potential_fixture.hpp"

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
  DIST1(batch, std::vector<std::array<double, 3>>{a.centre, b.centre}, *rig.distances);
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
  DIST1(batch, std::vector<std::array<double, 3>>{a.centre, b.centre}, *rig.distances);
  NAIAT(a.shells(), rig.call(batch, 1));
  const Comparison exact_result = compare_pairs(rig, batch, p, a, a, true, exact);
  EXPECT_EQ(exact_result.missing, 0);
  EXPECT_LT(exact_result.worst, 1e-7);
  EXPECT_LT(compare_pairs(rig, batch, p, a, a, true, same_table).worst, 1e-12);
}

}  // namespace
}  // namespace torvex::test
