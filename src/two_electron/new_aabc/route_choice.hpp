#pragma once

// The order in which a batch of (aa|bc) quartets is contracted. The four routes reach the same
// integrals through different intermediates; their operation counts depend on the sizes of the aa
// pair, of the bc pairs and of the step, and the cheapest is taken:
//   1  contract over the aa products first and finish each side with the (r, m) tables;
//   2  turn the zero-order data into Hermite data, contract over the aa products, then the bc ones;
//   3  as 2, contracting over the bc products before the aa ones;
//   4  contract over the aa products, then turn the result into Hermite data and contract the bc ones.

#include <array>
#include <cstdint>
#include <functional>

namespace torvex {

/// What the price of a route depends on, for one aa pair entry and one step.
struct RouteSizes {
  int degree = 0;              // ndeg: primitive products of every bc pair
  int far_products = 0;        // kcl
  int aa_products = 0;         // np of the aa pair
  int classical_aa = 0;        // i: the aa products taken classically in the step (0 all exact)
  int hermite_components = 0;  // H(L) of the quartets' L (0 for L = 0)
  int L = 0;                   // L of the aa pair type plus that of the bc type
  int bra_width = 0;           // h: the aa pair type's one-centre Hermite blocks
  int ket_width = 0;           // W: the bc pair type's two-centre Hermite blocks
  int bra_terms = 0;           // Taa: one-centre term tuples of the aa type
  int ket_terms = 0;           // Tbc: two-centre term tuples of the bc type
  int pairs_of_type = 0;       // e: aa pair entries of the type on the kind
  bool derivative = false;     // route 3 is not open to the derivative builders

  int near_products() const { return degree - far_products; }
};

/// The operation counts of routes 1..4 (index 0..3), in 64 bits.
struct RouteCosts {
  std::array<std::int64_t, 4> cost{};
};
RouteCosts route_costs(const RouteSizes& sizes);

/// A cost at or above this never wins; when no route is cheaper the previous route stays.
inline constexpr std::int64_t route_cost_bound = 1000000;

/// The cheapest route (1..4), the lower number winning a tie; `previous` when every route costs
/// route_cost_bound or more.
int DECISOR(const RouteSizes& sizes, int previous);

/// Picks the route of a step: DECISOR in production; a test may pass one that always answers r.
using RouteChooser = std::function<int(const RouteSizes& sizes, int previous)>;

}  // namespace torvex
