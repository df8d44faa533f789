#include "two_electron/new_aabc/route_choice.hpp"

#include <gtest/gtest.h>

namespace torvex {
namespace {

// A pp aa pair with a dp bc pair: L = 5, H(5) = 55.
RouteSizes pp_with_dp() {
  return {.degree = 9,
          .far_products = 0,
          .aa_products = 16,
          .classical_aa = 0,
          .hermite_components = 55,
          .L = 5,
          .bra_width = 7,
          .ket_width = 34,
          .bra_terms = 2,
          .ket_terms = 9,
          .pairs_of_type = 3};
}

TEST(RouteChoice, CostsAsCounted) {
  const RouteSizes s = pp_with_dp();
  const RouteCosts c = route_costs(s);
  const std::int64_t exact = 3 * 16 * 9;
  EXPECT_EQ(c.cost[0], 6 * (2 * exact + 3 * 9 * 7));
  EXPECT_EQ(c.cost[1], 55 * exact * (2 + 6) + 3 * 9 * 55 * 2 * 9 + 34 * 3 * 7);
  EXPECT_EQ(c.cost[2], 55 * exact * (9 + 6) + 3 * 16 * 55 * 2 * 9 + 34 * 3 * 7);
  EXPECT_EQ(c.cost[3], 6 * 2 * exact + 3 * 9 * 55 * 2 * 6 + 3 * 9 * 55 * 2 * 9);
  EXPECT_EQ(DECISOR(s, 4), 1);

  // A mixed step: the far bc products meet only the aa products past the classical ones.
  RouteSizes mixed = s;
  mixed.far_products = 4, mixed.classical_aa = 10;
  EXPECT_EQ(route_costs(mixed).cost[0], 6 * (2 * 3 * (16 * 5 + 6 * 4) + 3 * 9 * 7));
}

TEST(RouteChoice, BoundTiesAndDerivativeMode) {
  // L = 0 counts one Hermite component; a tie goes to the lower route.
  RouteSizes tie{.degree = 1,
                 .aa_products = 1,
                 .L = 0,
                 .bra_width = 1,
                 .ket_width = 1,
                 .bra_terms = 1,
                 .ket_terms = 1,
                 .pairs_of_type = 1};
  const RouteCosts c = route_costs(tie);
  EXPECT_EQ(c.cost[0], 2);
  EXPECT_EQ(c.cost[3], 3);
  EXPECT_EQ(DECISOR(tie, 3), 1);

  // Route 3 cheapest, unless the derivative builders ask: then it costs the bound.
  RouteSizes three{.degree = 40,
                   .aa_products = 1,
                   .hermite_components = 1,
                   .L = 1,
                   .bra_width = 50,
                   .ket_width = 1,
                   .bra_terms = 1,
                   .ket_terms = 1,
                   .pairs_of_type = 1};
  EXPECT_EQ(DECISOR(three, 1), 3);
  three.derivative = true;
  EXPECT_EQ(route_costs(three).cost[2], route_cost_bound);
  EXPECT_NE(DECISOR(three, 1), 3);

  // Sizes whose costs pass 2^31 neither wrap nor win: every route is above the bound and the
  // previous route stays.
  RouteSizes huge = pp_with_dp();
  huge.pairs_of_type = 666, huge.aa_products = 2200, huge.degree = 169, huge.hermite_components = 1139;
  for (std::int64_t cost : route_costs(huge).cost) EXPECT_GT(cost, std::int64_t{1} << 31);
  EXPECT_EQ(DECISOR(huge, 2), 2);
}

}  // namespace
}  // namespace torvex
