#include "two_electron/pairs/atom_pairs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "runtime/work_array.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/pairs/pair_fixture.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

using testing::PairBasisFixture;

constexpr double overlap_constant = 5.568327996831708;  // pi^(3/2)

// K of one primitive pair from its definition.
double weight_of(double ca, double a, int la, double cb, double b, int lb, double f, double w) {
  return f * w * ca * cb * std::sqrt(8.0) * overlap_constant * std::pow(0.5 / (a + b), la + lb + 1.5);
}

TEST(AtomPairs, OneSBlockPairsItsPrimitivesOnce) {
  PairBasisFixture fx;
  fx.add(0, 0, {4.0, 1.5, 0.3}, {0.2, 0.5, 0.7});
  const AtomPairLists lists = ATPR(fx.basis({0}));
  const KindPairs& k = lists.kinds[0];
  ASSERT_EQ(k.pairs.size(), 1u);
  const BlockPair& ss = k.pairs[0];
  EXPECT_EQ(ss.type, 0);
  EXPECT_EQ(ss.degree, 6);  // na (na + 1) / 2
  // Sorted by 1/(2p) ascending: the largest exponent sum first.
  const auto h = k.half_inverses(ss);
  EXPECT_TRUE(std::is_sorted(h.begin(), h.end()));
  EXPECT_DOUBLE_EQ(h[0], 0.5 / 8.0);
  EXPECT_DOUBLE_EQ(h[5], 0.5 / 0.6);
  for (std::size_t i = 0; i < 6; ++i) {
    const double a = k.first_exponents(ss)[i], b = k.second_exponents(ss)[i];
    EXPECT_LE(a, b);  // pb <= pa over exponents listed in descending order
    auto c = [](double x) { return x == 4.0 ? 0.2 : x == 1.5 ? 0.5 : 0.7; };
    const double w = a == b ? 1.0 : 2.0;
    EXPECT_NEAR(k.weights(ss)[i], weight_of(c(a), a, 0, c(b), b, 0, 0.5, w), 1e-15);
  }
  // A single primitive: K = 0.5 c^2 sqrt(8) S (1/(4a))^1.5.
  EXPECT_NEAR(k.weights(ss)[5], 0.5 * 0.49 * std::sqrt(8.0) * overlap_constant * std::pow(1 / 1.2, 1.5),
              1e-15);
  // Weight sums: position i sums K (2p)^m over the first n - i sorted pairs.
  for (int m = 0; m < 4; ++m)
    for (std::size_t i = 0; i < 6; ++i) {
      double sum = 0;
      for (std::size_t s = 0; s < 6 - i; ++s) sum += k.weights(ss)[s] * std::pow(1.0 / h[s], m);
      EXPECT_NEAR(k.weight_sums(ss, m)[i], sum, 1e-13 * sum) << m << " " << i;
    }
}

TEST(AtomPairs, BlockOrderTypesAndClasses) {
  PairBasisFixture fx;
  fx.add(0, 0, {3.0, 1.0}, {0.6, 0.5});  // block 0: s
  fx.add(0, 1, {2.0}, {1.0});            // block 1: p
  fx.add(0, 1, {0.5}, {1.0});            // block 2: p
  fx.add(0, 2, {0.8}, {1.0});            // block 3: d
  const AtomPairLists lists = ATPR(fx.basis({0}));
  const KindPairs& k = lists.kinds[0];
  ASSERT_EQ(k.pairs.size(), 10u);
  // (i, j) enumerated i = 0.., j = 0..i; larger l first, of equal l block i first.
  const std::vector<std::array<int, 4>> expected{{0, 0, 0, 3}, {1, 0, 1, 2}, {1, 1, 2, 1}, {2, 0, 1, 2},
                                                 {2, 1, 2, 1}, {2, 2, 2, 1}, {3, 0, 3, 2}, {3, 1, 4, 1},
                                                 {3, 2, 4, 1}, {3, 3, 5, 1}};  // first, second, type, degree
  for (std::size_t ip = 0; ip < expected.size(); ++ip) {
    EXPECT_EQ(k.pairs[ip].first_block, expected[ip][0]) << ip;
    EXPECT_EQ(k.pairs[ip].second_block, expected[ip][1]) << ip;
    EXPECT_EQ(k.pairs[ip].type, expected[ip][2]) << ip;
    EXPECT_EQ(k.pairs[ip].degree, expected[ip][3]) << ip;
  }
  EXPECT_EQ(k.max_pair_type, 5);
  // A p block paired with another p block is not paired with itself: f = 1.
  EXPECT_NEAR(k.weights(k.pairs[4])[0], weight_of(1.0, 0.5, 1, 1.0, 2.0, 1, 1.0, 1.0), 1e-15);
  EXPECT_NEAR(k.weights(k.pairs[2])[0], weight_of(1.0, 2.0, 1, 1.0, 2.0, 1, 0.5, 1.0), 1e-15);
  // Classes: ps has degree 2 twice, pp degree 1 three times, ds degree 2, dp degree 1 twice.
  ASSERT_EQ(lists.degree_classes[1].size(), 1u);
  EXPECT_EQ(lists.degree_classes[1][0].degree, 2);
  EXPECT_EQ(lists.degree_classes[1][0].kind_pairs[0], (std::vector<int>{1, 3}));
  EXPECT_EQ(lists.degree_classes[2][0].kind_pairs[0], (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(lists.degree_classes[4][0].kind_pairs[0], (std::vector<int>{7, 8}));
  // Offsets of the one-centre Hermite blocks: types in first-appearance order, pairs in order.
  EXPECT_EQ(lists.pair_type_offset[0], 0);
  EXPECT_EQ(lists.pair_type_offset[1], 1);
  EXPECT_EQ(lists.pair_type_offset[2], 4);
  EXPECT_EQ(lists.pair_type_offset_x10[2], 40);
  EXPECT_EQ(lists.pair_type_offset[9], -1);
  EXPECT_EQ(lists.pair_hermite_max, 22);
  EXPECT_EQ(lists.pair_type_max, 5);
  int total = 0;
  for (const BlockPair& p : k.pairs) total += pair_hermite_1c_count[static_cast<std::size_t>(p.type)];
  EXPECT_EQ(lists.pair_hermite_total, total);
  EXPECT_EQ(k.atom_pair_hermite_offset[0][0], 0);  // ss
  EXPECT_EQ(k.atom_pair_hermite_offset[0][1], 1);  // first ps
  EXPECT_EQ(k.atom_pair_hermite_offset[0][3], 4);  // second ps follows the first
  EXPECT_EQ(k.atom_pair_hermite_offset[0][2], 7);  // then the pp pairs
  // Hermite degrees of the kind: ss 0, ps 1, pp 2 (0 seen), ds, dp 3, dd 4.
  EXPECT_EQ(k.hermite_degrees.degrees, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(k.hermite_degrees.size, 1 + 3 + 6 + 10 + 15);
}

TEST(AtomPairs, DegreesListedLargestFirstAndKindsShareTypeOffsets) {
  PairBasisFixture fx;
  fx.add(0, 0, {5.0, 2.0, 1.0}, {0.3, 0.4, 0.5});  // atom 0, kind 0: ss of degree 6
  fx.add(0, 0, {0.2}, {1.0});                      // ss degree 1 and 3
  fx.add(1, 0, {1.1, 0.4}, {0.5, 0.6});            // atom 1, kind 1: ss of degree 3
  fx.add(2, 0, {1.1, 0.4}, {0.5, 0.6});            // atom 2, kind 1
  const AtomPairLists lists = ATPR(fx.basis({0, 1, 1}));
  ASSERT_EQ(lists.kinds.size(), 2u);
  const auto& ss = lists.degree_classes[0];
  ASSERT_EQ(ss.size(), 3u);
  EXPECT_EQ(ss[0].degree, 6);
  EXPECT_EQ(ss[1].degree, 3);
  EXPECT_EQ(ss[2].degree, 1);
  EXPECT_EQ(ss[1].kind_pairs[0], (std::vector<int>{1}));
  EXPECT_EQ(ss[1].kind_pairs[1], (std::vector<int>{0}));
  EXPECT_TRUE(ss[0].kind_pairs[1].empty());
  EXPECT_EQ(lists.pair_type_offset[0], 0);  // one offset for the type both kinds hold
  // Each kind has its own Hermite degrees; the offsets run over every atom of every kind.
  EXPECT_EQ(lists.kinds[1].hermite_degrees.degrees, (std::vector<int>{0}));
  EXPECT_EQ(lists.kinds[1].atom_pair_hermite_offset[1][0], 4);
  EXPECT_EQ(lists.pair_hermite_total, 5);
  // The first functions of each block pair on each atom of the kind.
  EXPECT_EQ(lists.kinds[1].atom_pair_first_function[0][0], (std::array<int, 2>{2, 2}));
  EXPECT_EQ(lists.kinds[1].atom_pair_first_function[1][0], (std::array<int, 2>{3, 3}));
}

TEST(AtomPairs, SpBlocksAndOption404) {
  PairBasisFixture fx;
  fx.add(0, 0, {2.0}, {1.0});
  fx.add(0, 1, {1.2, 0.3}, {0.4, 0.7}, {0.5, 0.6});  // an sp block: s part, p part
  const AtomPairLists marked = ATPR(fx.basis({0}));
  EXPECT_EQ(marked.kinds[0].sp_flags, (std::vector<int>{0, 1, -1}));
  // The s and p parts of one sp block start at different functions: their pair has f = 1.
  const KindPairs& k = marked.kinds[0];
  const BlockPair& ps = k.pairs[4];  // (2, 1): p part with s part
  EXPECT_EQ(ps.type, 1);
  EXPECT_EQ(ps.degree, 4);
  EXPECT_NEAR(k.weights(ps)[0], weight_of(0.5, 1.2, 1, 0.4, 1.2, 0, 1.0, 1.0), 1e-15);
  const AtomPairLists unmarked = ATPR(fx.basis({0}, false, false));
  EXPECT_EQ(unmarked.kinds[0].sp_flags, (std::vector<int>{0, 0, 0}));
}

TEST(AtomPairs, ExponentClassesJoinNearlyEqualExponents) {
  PairBasisFixture fx;
  fx.add(0, 0, {2.0, 0.5}, {0.6, 0.5});
  fx.add(0, 1, {2.0000004}, {1.0});
  const AtomPairLists lists = ATPR(fx.basis({0}));
  const KindExponentClasses& c = lists.kinds[0].exponent_classes;
  EXPECT_EQ(c.exponents, (std::vector<double>{2.0, 0.5}));
  EXPECT_EQ(c.max_l, (std::vector<int>{1, 0}));
  // Pairs (2, 2) class 2, (0.5, 2) class 1, (0.5, 0.5) class 0, in first-seen order.
  ASSERT_EQ(c.classes.size(), 3u);
  EXPECT_EQ(c.classes[0].L, 2);
  EXPECT_EQ(c.classes[1].L, 1);
  EXPECT_EQ(c.classes[2].L, 0);
  EXPECT_DOUBLE_EQ(c.classes[1].half_inverse[0], 0.2);
  EXPECT_EQ(lists.exponent_class_count_max, 3);
  EXPECT_EQ(lists.exponent_class_size_max, 1);
  // The p pair with 2.0000004 and the s pair (2, 2) map to the same class entry.
  const KindPairs& k = lists.kinds[0];
  const BlockPair& pp = k.pairs[2];
  const BlockPair& ss = k.pairs[0];
  const auto place = [&](const BlockPair& p, std::size_t i) { return c.pair_places[p.first_pair + i]; };
  EXPECT_EQ(place(pp, 0).exponent_class, place(ss, 0).exponent_class);
  EXPECT_EQ(place(pp, 0).position, place(ss, 0).position);
  EXPECT_EQ(c.pair_places.size(), k.primitives.weight.size());
}

TEST(AtomPairs, DerivativeModeAddsShiftedDegreesAndRunsWithFShells) {
  PairBasisFixture fx;
  fx.add(0, 1, {1.0}, {1.0});
  fx.add(0, 3, {0.7}, {1.0});
  const AtomPairLists energy = ATPR(fx.basis({0}));
  EXPECT_EQ(energy.kinds[0].hermite_degrees.degrees, (std::vector<int>{2, 0, 4, 6}));
  // pp raised is dp (degrees 3, 1), lowered ps; fp raised fd (5), lowered ds; ff has no shift.
  const AtomPairLists derivative = ATPR(fx.basis({0}, true));
  const KindHermiteDegrees& d = derivative.kinds[0].hermite_degrees;
  EXPECT_EQ(d.degrees, (std::vector<int>{2, 0, 4, 6, 3, 1, 5}));
  EXPECT_EQ(d.shifted, (std::vector<bool>{false, false, false, false, true, true, true}));
}

class AtomPairFailures : public testing::OutputTest {};

TEST_F(AtomPairFailures, RefusesLongContractionsAndLargeElements) {
  PairBasisFixture fx;
  fx.add(0, 0, std::vector<double>(14, 1.0), std::vector<double>(14, 0.1));
  const std::vector<int> hydrogen{1};
  EXPECT_NE(fatal_output([&] { check_pair_basis(fx.blocks(), hydrogen); }).find("longer than 13"),
            std::string::npos);
  PairBasisFixture ok;
  ok.add(0, 0, std::vector<double>(13, 1.0), std::vector<double>(13, 0.1));
  check_pair_basis(ok.blocks(), hydrogen);
  EXPECT_NE(fatal_output([&] { ATPR(fx.basis({0})); }).find("longer than 13"), std::string::npos);
  const std::vector<int> heavy{104};
  EXPECT_NE(fatal_output([&] { check_pair_basis(ok.blocks(), heavy); }).find("above 103"), std::string::npos);
}

// A kind's integrals are made from its first atom: an atom of the kind with other shells (a
// damaged kind in the job state) ends the run before its blocks are read by the kind's.
TEST_F(AtomPairFailures, AnAtomWithoutTheShellsOfItsKind) {
  PairBasisFixture fx;
  fx.add(0, 0, {5.0, 2.0, 1.0}, {0.3, 0.4, 0.5});
  fx.add(0, 1, {0.8}, {1.0});
  fx.add(1, 0, {1.1, 0.4}, {0.5, 0.6});
  EXPECT_NE(fatal_output([&] {
              fx.basis({0, 0});
            }).find("does not have the shells of its atom kind"),
            std::string::npos);
  PairBasisFixture alike;
  alike.add(0, 0, {1.1, 0.4}, {0.5, 0.6});
  alike.add(1, 0, {1.1, 0.4}, {0.5, 0.6});
  EXPECT_EQ(alike.basis({0, 0}).kinds.size(), 1u);
}

TEST_F(AtomPairFailures, MoreThanThirtyPairsInOneClass) {
  PairBasisFixture fx;
  for (int b = 0; b < 8; ++b) fx.add(0, 0, {1.0 + b}, {1.0});  // 36 ss pairs of degree 1
  const std::string text = fatal_output([&] { ATPR(fx.basis({0})); });
  EXPECT_NE(text.find("More than npcl pairs on one atom"), std::string::npos);
  EXPECT_NE(text.find("increase npcl up to"), std::string::npos);
}

// s blocks of contraction lengths 1..6 give the ss pairs 15 distinct degrees: each one past 12 is
// reported, and the run ends once the Hermite degrees are listed.
TEST_F(AtomPairFailures, MoreThanTwelveDegreesOfOneType) {
  PairBasisFixture fx;
  double exponent = 10.0;
  for (int n = 1; n <= 6; ++n) {
    std::vector<double> e, c;
    for (int i = 0; i < n; ++i) e.push_back(exponent *= 0.8), c.push_back(0.3);
    fx.add(0, 0, e, c);
  }
  const std::string text = fatal_output([&] { ATPR(fx.basis({0})); });
  for (int c : {13, 14, 15})
    EXPECT_NE(text.find("  parameter npcd needs to be > " + std::string(10, ' ') + std::to_string(c)),
              std::string::npos)
        << c;
  EXPECT_EQ(text.find("  parameter npcd needs to be > " + std::string(10, ' ') + "16"), std::string::npos);
}

}  // namespace
}  // namespace torvex
