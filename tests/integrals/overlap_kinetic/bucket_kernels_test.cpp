#include "integrals/overlap_kinetic/bucket_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrals/overlap_kinetic/component_pairs.hpp"

namespace torvex {
namespace {

// The groups of the component-pair list: directions with power, factors and their order.
TEST(ComponentPairs, GroupsByDirectionsAndFactor) {
  const ComponentTables tables = standard_component_tables();
  const ComponentPairList ss = PROLE(0, 0, tables);
  EXPECT_TRUE(ss.entries.empty());  // s with s has no direction

  const ComponentPairList dp = PROLE(2, 1, tables);  // 6 x 3 pairs
  EXPECT_EQ(dp.entries.size(), 18u);
  // yz (factor sqrt3) with x: the first pair with three directions.
  ASSERT_GE(dp.group_end[0], 1);
  const ComponentPair& first = dp.entries[0];
  EXPECT_EQ(first.pair, 5);
  EXPECT_NEAR(first.factor, std::sqrt(3.0), 1e-15);
  // xx with x: one direction, factor 1, its bare directions y then z.
  const ComponentPair& last = dp.entries[static_cast<std::size_t>(dp.group_end[5] - 1)];
  EXPECT_EQ(dp.group_begin(5) < dp.group_end[5], true);
  for (int r = dp.group_begin(5); r < dp.group_end[5]; ++r)
    EXPECT_EQ(dp.entries[static_cast<std::size_t>(r)].factor, 1.0);
  EXPECT_EQ(last.direction[0], 2);  // zz with z comes last by pair index
  EXPECT_EQ(last.bare[0], 0);
  EXPECT_EQ(last.bare[1], 1);
  for (int g = 1; g < 6; ++g) EXPECT_LE(dp.group_end[g - 1], dp.group_end[g]);

  // A factor within the tolerance of 1 counts as 1.
  ComponentTables nearly = tables;
  nearly[2].norm[3] = 1 + 5e-9;
  nearly[2].norm[4] = 1 + 5e-9;
  nearly[2].norm[5] = 1 + 5e-9;
  const ComponentPairList plain = PROLE(2, 0, nearly);
  EXPECT_EQ(plain.group_end[0], 0);
  EXPECT_EQ(plain.group_end[2], plain.group_end[1]);
  EXPECT_EQ(plain.group_end[4], plain.group_end[3]);
}

// One centre: the start values are 0, so every odd power sum vanishes and S(2,0) = S(1,1) = h; the
// prefactor slot never enters the recursion.
TEST(BucketKernels, OneCentreRecursionAndPrefactorSlot) {
  const std::size_t nm = 3;
  const int la = 2, lb = 2;
  std::vector<double> ol(OneDimensionalFactors::words(nm, la, lb), -99.0), ke = ol;
  const OneDimensionalFactors o{ol.data(), nm, la, lb}, k{ke.data(), nm, la, lb};
  const std::vector<double> two_mu{0.4, 1.0, 2.5}, h{0.1, 0.2, 0.05};
  SPKEAA(o, k, two_mu);
  RECOL(o, h);
  for (std::size_t e = 0; e < nm; ++e) {
    for (int d = 0; d < 3; ++d) {
      EXPECT_DOUBLE_EQ(o.at(2, 0, d)[e], h[e]);
      EXPECT_DOUBLE_EQ(o.at(1, 1, d)[e], h[e]);
      EXPECT_DOUBLE_EQ(o.at(0, 2, d)[e], h[e]);
      EXPECT_EQ(o.at(2, 1, d)[e], 0.0);
      EXPECT_EQ(o.at(1, 2, d)[e], 0.0);
      EXPECT_DOUBLE_EQ(o.at(2, 2, d)[e], 3 * h[e] * h[e]);
    }
    EXPECT_EQ(o.prefactor()[e], -99.0);
  }
}

TEST(BucketKernels, OneCentreOverlapsFromHalfPowerSums) {
  ComponentPairList list;
  ComponentPair even;
  even.pair = 1;
  even.half_sum = 2;
  even.factor = 3;
  ComponentPair odd;
  odd.pair = 0;
  list.entries = {even, odd};
  list.group_end = {1, 2, 2, 2, 2, 2};
  std::vector<double> out(4, -1.0);
  const std::vector<double> k{2.0, 4.0}, s{0.5, 0.25};
  FINOLAA(list, k, s, MatrixView(out.data(), 2, 2));
  EXPECT_DOUBLE_EQ(out[2], 0.25 * 2 * 3);
  EXPECT_DOUBLE_EQ(out[3], 0.0625 * 4 * 3);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
}

// With all factors 1 the single-primitive finish equals the plain one.
TEST(BucketKernels, FinishWithUnitFactorsEqualsPlainFinish) {
  const ComponentTables tables = standard_component_tables();
  const ComponentPairList list = PROLE(1, 1, tables);  // p with p: all factors 1
  const std::size_t nm = 2;
  std::vector<double> ol(OneDimensionalFactors::words(nm, 1, 1)), ke = ol;
  for (std::size_t i = 0; i < ol.size(); ++i) {
    ol[i] = 0.1 * static_cast<double>(i + 1);
    ke[i] = 0.07 * static_cast<double>(i + 2);
  }
  const OneDimensionalFactors o{ol.data(), nm, 1, 1}, k{ke.data(), nm, 1, 1};
  std::vector<double> a(nm * 9, 0.0), b = a, c = a, d = a;
  FINOL(list, o, MatrixView(a.data(), nm, 9));
  FINOL1(list, o, MatrixView(b.data(), nm, 9));
  FINKE(list, o, k, MatrixView(c.data(), nm, 9));
  FINKE1(list, o, k, MatrixView(d.data(), nm, 9));
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, d);
  EXPECT_NE(a[0], 0.0);
}

TEST(BucketKernels, CompressionClosesTheGaps) {
  std::vector<double> a{1, 2, 0, 0, 3, 4, 0, 0, 5, 6}, b(6);
  COMPRSS2(3, 2, 4, a, b);
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  COMPRSS(3, 2, 4, a);
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 6), b);
}

}  // namespace
}  // namespace torvex
