// The far form's Boys cut-offs and the runs of items in which a bra primitive pair may be taken
// classically.

#include <gtest/gtest.h>

#include <cmath>

#include "support/expect_fatal.hpp"

#include "two_electron/tables/boys_cutoffs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"

namespace torvex {
namespace {

// T(0..15) are the Boys cut-offs; T(16), for a g-g ket pair, continues their chain and solves
// x^(m - 1/2) e^(-x) = eps Gamma(m + 1/2) beyond the maximum like the others.
TEST(FarForm, CutoffsToOrderSixteen) {
  const double eps = 1e-10;
  const AabcFarForm far = aabc_far_form(eps);
  const BoysCutoffs table = boys_cutoffs(eps);
  for (int m = 0; m < BoysCutoffs::orders; ++m) EXPECT_EQ(far.T(m), table[m]);
  const double x = far.T(16);
  EXPECT_GT(x, far.T(15));
  EXPECT_GT(x, 15.5);  // beyond the maximum of the left side
  EXPECT_NEAR(std::pow(x, 15.5) * std::exp(-x) / (eps * GRAMMA(16)), 1.0, 1e-8);
}

// One block pair of three primitive pairs whose radii are 1, 50 and 60 (bohr^2) against the items'
// nearest far distances: T(p, o) counts the leading items that must take primitive pair o exactly;
// runs shorter than min(n, 40) items join the exact run before them.
TEST(FarForm, ExactEntryCountsAndTheirMerging) {
  KindPairs kind;
  kind.pairs.push_back(BlockPair{0, 0, 0, 3, 0});
  const AaRadiusList list{{1.0, 50.0, 60.0}, {0, 0, 0}, {0, 1, 2}};
  const auto distances = [](int n, double scale, double shift) {
    std::vector<double> d;
    d.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) d.push_back(shift + scale * r);
    return d;
  };
  struct Case {
    const char* what;
    std::vector<double> far;
    std::vector<int> want;
  };
  const Case cases[] = {
      // 100 items at 0, 1, ..., 99: raw counts 2, 51, 61; the run 61..99 (39 items) is merged.
      {"long cell", distances(100, 1, 0), {2, 51, 100, 100}},
      // 10 items (fewer than 40): every run merges, each pair is exact for every item.
      {"short cell", distances(10, 10, 0), {10, 10, 10, 10}},
      // Every item beyond every radius: all of them classical for every pair, none exact.
      {"all far", distances(10, 1, 1000), {0, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::vector<int>> T = exact_entry_counts(list, kind, c.far);
    ASSERT_EQ(T.size(), 1u);
    EXPECT_EQ(T[0], c.want);
  }
}

// The lists by radius of a kind's bra primitive pairs: the old path's 4 T(L_bc + L_aa) / (2p) and
// the new path's fixed 120 / (2p), both ascending with equal radii in kind order; a kind of more
// than 2200 primitive pairs is refused.
TEST(FarForm, RadiusListsOfAKind) {
  AtomPairLists lists;
  KindPairs& kind = lists.kinds.emplace_back();
  kind.pairs = {BlockPair{0, 0, 0, 2, 0}, BlockPair{1, 0, 1, 2, 2}};  // ss and ps
  kind.primitives.half_inverse = {0.5, 0.1, 0.3, 0.1};
  const AabcFarForm far = aabc_far_form(1e-10);
  const std::vector<AaRadiusList> old_lists = RPOINT(lists, 2, far);
  ASSERT_EQ(old_lists.size(), 1u);
  const AaRadiusList& o = old_lists[0];
  EXPECT_EQ(o.pair, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(o.offset, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_DOUBLE_EQ(o.radius[0], 4 * far.T(2) * 0.1);
  EXPECT_DOUBLE_EQ(o.radius[3], 4 * far.T(2) * 0.5);
  const AaRadiusList n = RPOINTN(lists)[0];
  EXPECT_EQ(n.pair, (std::vector<int>{0, 1, 1, 0}));  // ss's 0.1 before ps's: kind order
  EXPECT_EQ(n.radius, (std::vector<double>{120 * 0.1, 120 * 0.1, 120 * 0.3, 120 * 0.5}));

  const std::vector<double> radius(2201, 1.0);
  const std::vector<int> index(2201, 0);
  EXPECT_FATAL(sorted_radius_list(radius, index, index));
  EXPECT_EQ(sorted_radius_list(std::span(radius).first(2200), std::span(index).first(2200),
                               std::span(index).first(2200))
                .radius.size(),
            2200u);
}

// EIGHTAM scales the (aa|bc) Coulomb part of the first atoms and nothing else.
TEST(FarForm, EightTimesTheThreeCentreCoulombGradient) {
  GradientParts parts;
  for (std::size_t p = 0; p < GradientParts::count; ++p)
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) parts.parts[p](a, d) = 1.0 + a + 10.0 * d;
  EIGHTAM(2, parts);
  const Gradient& j = parts[GradientPart::aabc_coulomb];
  EXPECT_EQ(j(1, 2), 8 * 22.0);
  EXPECT_EQ(j(0, 0), 8.0);
  EXPECT_EQ(j(2, 1), 13.0);
  EXPECT_EQ(parts[GradientPart::aabc_exchange](1, 2), 22.0);
}

}  // namespace
}  // namespace torvex
