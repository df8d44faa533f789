#include "two_electron/tables/integral_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "support/gaussian_overlap.hpp"
#include "two_electron/tables/component_orders.hpp"

namespace torvex {
namespace {

const IntegralTables& tables = integral_tables;

TEST(CartIndexTable, StandardPositions) {
  const CartIndexTable& index = tables.cart_index;
  EXPECT_EQ(index(0, 0, 0), 0);
  EXPECT_EQ(index(1, 0, 0), 0);
  EXPECT_EQ(index(0, 1, 0), 1);
  EXPECT_EQ(index(0, 0, 1), 2);
  const int d[][4] = {{2, 0, 0, 0}, {1, 1, 0, 1}, {1, 0, 1, 2}, {0, 2, 0, 3}, {0, 1, 1, 4}, {0, 0, 2, 5}};
  for (const auto& c : d) EXPECT_EQ(index(c[0], c[1], c[2]), c[3]);
  EXPECT_EQ(index(0, 0, 9), 54);
  // Every triple up to degree 9 agrees with the closed form and with its inverse.
  for (int L = 0; L <= 9; ++L)
    for (int n = 0; n < hermite_component_count(L); ++n) {
      const CartesianPowers p = standard_component(L, n);
      EXPECT_EQ(index(p.x, p.y, p.z), n);
      EXPECT_EQ(standard_position(p), n);
    }
  // Degrees above 9 are not touched.
  EXPECT_EQ(index(9, 9, 9), 0);
}

// The two-centre list of (la, lb) holds exactly the records of the rule, each once; ff..gg are
// sorted by decreasing (t, nb, na, k) and the fixed orders of ps..fd start as printed.
TEST(TermTuples, ListsFollowTheRule) {
  int total = 0;
  for (int type = 0; type < pair_type_count; ++type) {
    const auto [la, lb] = pair_angular[type];
    std::set<std::tuple<int, int, int, int>> expected;
    for (int na = 0; na <= la; ++na)
      for (int nb = 0; nb <= lb; ++nb)
        for (int k = 0; 2 * k <= la + lb - na - nb; ++k)
          expected.insert({la + lb - na - nb - 2 * k, nb, na, k});
    std::set<std::tuple<int, int, int, int>> got;
    int hermite_blocks = 0;
    for (const TermTuple& term : two_centre_terms(type)) {
      got.insert({term.t, term.nb, term.na, term.k});
      hermite_blocks += hermite_component_count(term.t);
    }
    EXPECT_EQ(got, expected) << "pair type " << type;
    EXPECT_EQ(got.size(), two_centre_terms(type).size()) << "a record repeats in type " << type;
    EXPECT_EQ(hermite_blocks, pair_hermite_2c_count[type]);
    EXPECT_EQ(pair_cart_count[type], cartesian_count(la) * cartesian_count(lb));
    if (type >= 9) {
      const auto terms = two_centre_terms(type);
      EXPECT_TRUE(std::is_sorted(terms.begin(), terms.end(), [](const TermTuple& a, const TermTuple& b) {
        return std::tie(a.t, a.nb, a.na, a.k) > std::tie(b.t, b.nb, b.na, b.k);
      }));
    }
    total += static_cast<int>(two_centre_terms(type).size());
  }
  EXPECT_EQ(total, 324 - 25);
  const TermTuple ff_start[] = {{6, 0, 0, 0}, {5, 1, 0, 0}, {5, 0, 1, 0}, {4, 2, 0, 0},
                                {4, 1, 1, 0}, {4, 0, 2, 0}, {4, 0, 0, 1}, {3, 3, 0, 0}};
  EXPECT_TRUE(std::equal(std::begin(ff_start), std::end(ff_start), two_centre_terms(9).begin()));
  const TermTuple gs[] = {{4, 0, 0, 0}, {3, 0, 1, 0}, {2, 0, 2, 0}, {2, 0, 0, 1}, {1, 0, 3, 0},
                          {1, 0, 1, 1}, {0, 0, 4, 0}, {0, 0, 2, 1}, {0, 0, 0, 2}};
  EXPECT_TRUE(
      std::equal(std::begin(gs), std::end(gs), two_centre_terms(10).begin(), two_centre_terms(10).end()));
  const TermTuple fd_last = two_centre_terms(8).back();
  EXPECT_EQ(fd_last, (TermTuple{0, 1, 0, 2}));
}

TEST(TermTuples, OneCentreListsAndCounts) {
  const int one_centre_counts[] = {1, 1, 2, 2, 2, 3, 2, 3, 3, 4, 3, 3, 4, 4, 5};
  for (int type = 0; type < pair_type_count; ++type) {
    EXPECT_EQ(tables.terms.counts[type], one_centre_counts[type]);
    const int L = pair_angular[type].L();
    int blocks = 0;
    int k = 0;
    for (const TermTuple& term : one_centre_terms(type)) {
      EXPECT_EQ(term, (TermTuple{L - 2 * k, 0, 0, k}));
      blocks += hermite_component_count(term.t);
      ++k;
    }
    EXPECT_EQ(blocks, pair_hermite_1c_count[type]);
  }
  const auto four = degree_terms(4);
  ASSERT_EQ(four.size(), 3u);
  EXPECT_EQ(four[2], (TermTuple{0, 0, 0, 2}));
  // Records 1..25 are the nine one-centre lists; the two-centre lists follow.
  EXPECT_EQ(degree_terms(8).data() + 5, two_centre_terms(0).data());
}

TEST(TermTuples, PowerLimitsAndKetDegrees) {
  const TermPowerLimits ps = term_power_limits(two_centre_terms(1));
  EXPECT_EQ(std::tie(ps.first, ps.second, ps.sum), std::make_tuple(0, 1, 0));
  const TermPowerLimits gg = term_power_limits(two_centre_terms(14));
  EXPECT_EQ(std::tie(gg.first, gg.second, gg.sum), std::make_tuple(4, 4, 4));
  const TermPowerLimits deg5 = term_power_limits(degree_terms(5));
  EXPECT_EQ(std::tie(deg5.first, deg5.second, deg5.sum), std::make_tuple(0, 0, 2));
  const auto degrees = [](OrderRun run) {
    const auto list = ket_degrees(run);
    return std::vector<int>(list.begin(), list.end());
  };
  EXPECT_EQ(degrees(ket_degree_runs(4).same_parity), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(degrees(ket_degree_runs(3).same_parity), (std::vector<int>{1, 3}));
  EXPECT_EQ(degrees(ket_degree_runs(15).same_parity), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15}));
  EXPECT_EQ(degrees(ket_degree_runs(3).all), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(degrees(ket_degree_runs(8).all).back(), 8);
}

TEST(TermSizeTable, SumsOverTermsAndDegrees) {
  for (int t1 = 0; t1 < pair_type_count; ++t1)
    EXPECT_EQ(tables.term_size(t1, 0, 0, 0), pair_hermite_1c_count[t1]);
  EXPECT_EQ(tables.term_size(2, 2, 0, 0), 28);  // pp on pp: degrees 2 + {0, 2} and 0 + {0, 2}
  // Closed form: for every entry, recount from the term lists.
  for (int s = 0; s < 2; ++s)
    for (int o = 0; o < 2; ++o)
      for (int t1 = 0; t1 < pair_type_count; ++t1)
        for (int t2 = 0; t2 < pair_type_count; ++t2) {
          const auto terms = s == 0 ? one_centre_terms(t1) : two_centre_terms(t1);
          const int L2 = pair_angular[t2].L();
          int size = 0;
          for (const TermTuple& term : terms)
            for (int v = 0; v <= L2; ++v)
              if (o == 1 || v % 2 == L2 % 2) size += (term.t + v + 1) * (term.t + v + 2) / 2;
          EXPECT_EQ(tables.term_size(t1, t2, s, o), size);
        }
}

// The compile-time square root rounds as std::sqrt does: every ratio of the table bit for bit, and
// random values over many binades, squares and their neighbours (the hardest cases for rounding).
TEST(CartNormRatio, CompileTimeRootEqualsTheLibraryRoot) {
  for (int L = 0; L <= 16; ++L)
    for (int n = 0; n < hermite_component_count(L); ++n)
      EXPECT_EQ(tables.cart_norm_ratio(n, L), std::sqrt(cart_norm_ratio_squared(standard_component(L, n))))
          << L << " " << n;
  static_assert(rounded_sqrt(4.0) == 2.0 && rounded_sqrt(1.0) == 1.0);
  std::mt19937_64 random(20261229);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> binade(-300, 300);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::ldexp(mantissa(random), binade(random));
    EXPECT_EQ(rounded_sqrt(x), std::sqrt(x)) << x;
  }
  for (int k = 1; k < 3000; ++k) {
    const double square = static_cast<double>(k) * k;
    for (const double x : {std::nextafter(square, 0.0), square, std::nextafter(square, 1e300)})
      EXPECT_EQ(rounded_sqrt(x), std::sqrt(x)) << x;
  }
}

// The mended ratio: sqrt((2L-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)), so that every component of
// every shell to g, scaled by it, has the self-overlap of x^L.
TEST(CartNormRatio, ClosedFormAndSelfOverlap) {
  EXPECT_EQ(tables.cart_norm_ratio(0, 0), 1.0);
  for (int L = 0; L <= 16; ++L) {
    EXPECT_EQ(tables.cart_norm_ratio(0, L), 1.0);
    EXPECT_EQ(tables.cart_norm_ratio(hermite_component_count(L) - 1, L), 1.0);
  }
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(1, 2), std::sqrt(3.0));         // xy
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(1, 3), std::sqrt(5.0));         // xxy
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(4, 3), std::sqrt(15.0));        // xyz
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(1, 4), std::sqrt(7.0));         // xxxy
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(3, 4), std::sqrt(35.0 / 3.0));  // xxyy
  EXPECT_DOUBLE_EQ(tables.cart_norm_ratio(4, 4), std::sqrt(35.0));        // xxyz
  // <x^a y^b z^c | x^a y^b z^c> of one Gaussian is proportional to (2a-1)!!(2b-1)!!(2c-1)!!, so a
  // component with its ratio has the self-overlap of the axis power x^l.
  const std::array<double, 3> centre = {0.3, -0.2, 0.7};
  const auto self_overlap = [&](CartesianPowers p) {
    return testing::overlap_3d({p.x, p.y, p.z}, centre, 1.3, {p.x, p.y, p.z}, centre, 1.3);
  };
  for (int l = 0; l <= max_integral_l; ++l) {
    const double axis = self_overlap({l, 0, 0});
    for (int n = 0; n < cartesian_count(l); ++n) {
      const double ratio = tables.cart_norm_ratio(n, l);
      EXPECT_NEAR(ratio * ratio * self_overlap(standard_component(l, n)) / axis, 1.0, 1e-14)
          << "l " << l << " component " << n;
    }
  }
}

TEST(CartTriples, DegreeAfterDegree) {
  EXPECT_EQ(tables.cart_triple_start[0], 0);
  EXPECT_EQ(tables.cart_triple_start[1], 1);
  EXPECT_EQ(tables.cart_triple_start[2], 4);
  EXPECT_EQ(1 + 3 * tables.cart_triple_start[3], 31);
  EXPECT_EQ(1 + 3 * tables.cart_triple_start[14], 1681);
  for (int L = 0; L <= 14; ++L)
    for (int n = 0; n < hermite_component_count(L); ++n)
      EXPECT_EQ(tables.cart_triples[tables.cart_triple_start[L] + n], standard_component(L, n));
  EXPECT_EQ(tables.cart_triples.back(), (CartesianPowers{0, 0, 14}));
}

TEST(ComponentOrders, JobAndIntegralOrdersMeetOnlyThroughTheConversions) {
  // d: job xx yy zz xy xz yz, integrals xx xy xz yy yz zz.
  const int d_to_integral[] = {0, 3, 5, 1, 2, 4};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(to_integral_order(2, JobComponent{j}).index, d_to_integral[j]);
  // f xyz is the last job component and the fifth integral one.
  EXPECT_EQ(to_integral_order(3, JobComponent{9}).index, 4);
  EXPECT_EQ(component_powers(3, JobComponent{4}), (CartesianPowers{2, 1, 0}));  // xxy
  for (int l = 0; l <= 8; ++l)
    for (int i = 0; i < cartesian_count(l); ++i) {
      const IntegralComponent c{i};
      EXPECT_EQ(to_integral_order(l, to_job_order(l, c)), c);
      EXPECT_EQ(component_powers(l, to_job_order(l, c)), component_powers(l, c));
    }
}

TEST(Sizeup, MaximaOverTheAtoms) {
  const double e[] = {5.0, 1.0, 0.2};
  const double c[] = {0.3, 0.5, 0.4};
  const Block s3{0, 1, 0, {e, 3}, {c, 3}, {}, {}};
  const Block sp2{1, 4, 1, {e, 2}, {c, 2}, {c, 2}, {}};
  const Block d1{2, 6, 5, {e, 1}, {c, 1}, {}, {}};
  const Block f1{3, 10, 0, {e, 1}, {c, 1}, {}, {}};
  const std::vector<std::vector<Block>> atoms = {{s3, sp2, d1}, {f1}};
  const IntegralSizes sizes = SIZEUP(atoms);
  EXPECT_EQ(sizes.prim_max, 3 + 2 * 2 + 1);
  EXPECT_EQ(sizes.block_max, 4);
  EXPECT_EQ(sizes.block_pair_max, 10);
  EXPECT_EQ(sizes.pair_prim_max, 9);
  EXPECT_EQ(sizes.shell_size_max, 10);
  EXPECT_EQ(SIZEUP({}).prim_max, 0);
}

}  // namespace
}  // namespace torvex
