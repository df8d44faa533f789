// The trunk plans of the new (aa|bc) builders: the words per entry, worked out by hand from the
// plan formulas for small types, the batch length they give, and the stop when no entry fits.

#include "two_electron/new_aabc/builder_plans.hpp"
#include "two_electron/new_aabc/exchange_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/output_capture.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

using Plan = std::function<NewBuilderPlan(const NewBuilderCounts&, std::int64_t, std::int64_t)>;

class BuilderPlans : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // The term counts that the hand values below take: ss and ps one term on one centre, ps two
    // on two (orders 0 and 1).
    ASSERT_EQ(one_centre_terms(0).size(), 1u);
    ASSERT_EQ(one_centre_terms(1).size(), 1u);
    ASSERT_EQ(two_centre_terms(0).size(), 1u);
    ASSERT_EQ(two_centre_terms(1).size(), 2u);
  }
};

struct PlanCase {
  const char* name;
  Plan plan;
  NewBuilderCounts counts;
  std::int64_t words;
};

// (aa type, bc type, S, D, kcl, i, route)
NewBuilderCounts counts(int aa, int bc, int S, int D, int far, int classical, int route) {
  return {aa, bc, S, D, far, classical, route};
}

TEST_F(BuilderPlans, WordsPerEntryFollowTheRouteFormulas) {
  const PlanCase cases[] = {
      // L = 0: hA + hB + 11 and the route's blocks; ss|ss, S = 3, D = 2.
      {"ss|ss route 1", GTOF5N, counts(0, 0, 3, 2, 0, 0, 1), 25},
      {"ss|ss route 2", GTOF5N, counts(0, 0, 3, 2, 0, 0, 2), 31},
      {"ss|ss route 3", GTOF5N, counts(0, 0, 3, 2, 0, 0, 3), 31},
      {"ss|ss route 4", GTOF5N, counts(0, 0, 3, 2, 0, 0, 4), 27},
      // The mixed plan: D S becomes max(1 * 3, 1 * 2) = 3, every other D max(1, 1) = 1.
      {"ss|ss mixed route 1", GTOF6N, counts(0, 0, 3, 2, 1, 1, 1), 19},
      // L = 1: ss|ps, S = 2, D = 3, K1 = 4, L1 = 2, Sm = 3: W = 12 + R.
      {"ss|ps route 1", GTOF5N, counts(0, 1, 2, 3, 0, 0, 1), 71},
      {"ss|ps route 2", GTOF5N, counts(0, 1, 2, 3, 0, 0, 2), 83},
      {"ss|ps route 3", GTOF5N, counts(0, 1, 2, 3, 0, 0, 3), 87},
      {"ss|ps route 4", GTOF5N, counts(0, 1, 2, 3, 0, 0, 4), 73},
      // Derivatives of ss|ss, S = 2, D = 3: raised a is ps (h1 3, T1 1), raised c the swapped ps
      // (h2 4, T2 2), c = 3, Hc = 4, m = 3: the head 29 words.
      {"d ss|ss route 1", GTDOF5N, counts(0, 0, 2, 3, 0, 0, 1), 100},
      {"d ss|ss route 2", GTDOF5N, counts(0, 0, 2, 3, 0, 0, 2), 124},
      {"d ss|ss route 3 as 2", GTDOF5N, counts(0, 0, 2, 3, 0, 0, 3), 124},
      {"d ss|ss route 4", GTDOF5N, counts(0, 0, 2, 3, 0, 0, 4), 114},
      // Mixed, kcl = 1, i = 1: v = max(2 * 2, 1 * 1) = 4, w = 2; the six carry areas 48 words.
      {"d ss|ss mixed route 1", GTDOF6N, counts(0, 0, 2, 3, 1, 1, 1), 90},
      {"d ss|ss mixed route 2", GTDOF6N, counts(0, 0, 2, 3, 1, 1, 2), 154},
      {"d ss|ss mixed route 4", GTDOF6N, counts(0, 0, 2, 3, 1, 1, 4), 146},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(c.plan(c.counts, 0, 1000000).words, c.words) << c.name;
    // B = (trunk_size - trunk_fill) / W, at most 128.
    EXPECT_EQ(c.plan(c.counts, 40, 40 + 5 * c.words + c.words / 2).length, 5) << c.name;
    EXPECT_EQ(c.plan(c.counts, 40, 40 + c.words).length, 1) << c.name;
    EXPECT_EQ(c.plan(c.counts, 0, 300 * c.words).length, 128) << c.name;
  }
  // The ket-side assembly of ss pairs at lmax 1: U = ps, 4 * 4 + 2 * (9 + 1) + 5 * 6 + 7.
  EXPECT_EQ(GTOFKETD(0, 1, 0, 1000).words, 73);
  EXPECT_EQ(GTOFKETD(0, 1, 10, 10 + 3 * 73).length, 3);
}

TEST_F(BuilderPlans, AnEntryThatDoesNotFitStopsWithTheWordsItNeeds) {
  const NewBuilderCounts ss = counts(0, 0, 3, 2, 0, 0, 1), mixed = counts(0, 0, 3, 2, 1, 1, 1);
  const NewBuilderCounts derivative = counts(0, 0, 2, 3, 0, 0, 1),
                         mixed_derivative = counts(0, 0, 2, 3, 1, 1, 1);
  const struct {
    std::function<void()> plan;
    std::int64_t needed;
  } stops[] = {
      {[&] { GTOF5N(ss, 500, 524); }, 525},          {[&] { GTOF6N(mixed, 500, 518); }, 519},
      {[&] { GTDOF5N(derivative, 500, 599); }, 600}, {[&] { GTDOF6N(mixed_derivative, 500, 589); }, 590},
      {[&] { GTOFKETD(0, 1, 500, 572); }, 573},
  };
  for (const auto& stop : stops) {
    // One line, the text and the value trunk_fill + W, with no fatal-error notice before it.
    const std::string text = fatal_output(stop.plan);
    const std::string first_line = text.substr(0, text.find('\n'));
    const std::string message = " Need to much in gtof5";
    ASSERT_EQ(first_line.substr(0, message.size()), message) << text;
    EXPECT_EQ(std::stoll(first_line.substr(message.size())), stop.needed) << text;
  }
  // A pair type above dd has no derivative assembly.
  for (const std::function<void()>& plan :
       {std::function<void()>([] { GTDOF5N(counts(6, 0, 1, 1, 0, 0, 1), 0, 1000000); }),
        std::function<void()>([] { GTDOF6N(counts(0, 9, 1, 2, 1, 1, 1), 0, 1000000); }),
        std::function<void()>([] { GTOFKETD(6, 2, 0, 1000000); })})
    EXPECT_NE(fatal_output(plan).find("in dassem."), std::string::npos);
}

// The exchange builder's plans at L = 0: D = 4 np ndeg + 4 (exact) and max(6 kcl, 3 P) + P + 5
// with P = max(np nn, (np - X) kcl) (mixed); a trunk short of one entry is refused.
TEST_F(BuilderPlans, ExchangePlansAndTheirRefusal) {
  AabcGroup exact;
  exact.items = 1, exact.bra_prims = 2, exact.ket_prims = 3;
  AabcGroup mixed;
  mixed.items = 1, mixed.bra_prims = 3, mixed.ket_prims = 4, mixed.far_ket_prims = 2, mixed.far_bra_prims = 1;
  EXPECT_EQ(GTOF5K(exact, 3 * 28 + 27), 3);
  EXPECT_EQ(GTOF5K(exact, 200 * 28), 128);
  EXPECT_EQ(GTOF6K(mixed, 2 * 29 + 28), 2);
  EXPECT_EQ(GTOF6K(mixed, 29), 1);
  for (const std::function<void()>& plan :
       {std::function<void()>([&] { GTOF5K(exact, 27); }), std::function<void()>([&] { GTOF6K(mixed, 28); })})
    EXPECT_NE(fatal_output(plan).find(" no aabc quartet fits in the trunk."), std::string::npos);
}

}  // namespace
}  // namespace torvex
