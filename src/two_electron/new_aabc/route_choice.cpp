#include "two_electron/new_aabc/route_choice.hpp"

namespace torvex {

RouteCosts route_costs(const RouteSizes& s) {
  using Cost = std::int64_t;
  const Cost e = s.pairs_of_type, np = s.aa_products, ndeg = s.degree, L1 = s.L + 1;
  const Cost tL = s.hermite_components == 0 ? 1 : s.hermite_components;
  const Cost h = s.bra_width, W = s.ket_width, Taa = s.bra_terms, Tbc = s.ket_terms;
  // The bc products that meet an exact aa product: all near ones, and the far ones of the
  // aa products past the classical ones.
  const Cost exact = e * (np * s.near_products() + (np - s.classical_aa) * Cost{s.far_products});
  RouteCosts costs;
  costs.cost[0] = L1 * (Taa * exact + e * ndeg * h);
  costs.cost[1] = tL * exact * (Taa + L1) + e * ndeg * tL * Taa * Tbc + W * e * h;
  costs.cost[2] =
      s.derivative ? route_cost_bound : tL * exact * (Tbc + L1) + e * np * tL * Taa * Tbc + W * e * h;
  costs.cost[3] = L1 * Taa * exact + e * ndeg * tL * Taa * L1 + e * ndeg * tL * Taa * Tbc;
  return costs;
}

int DECISOR(const RouteSizes& sizes, int previous) {
  const RouteCosts costs = route_costs(sizes);
  std::int64_t bound = route_cost_bound;
  int route = previous;
  for (int r = 0; r < 4; ++r)
    if (costs.cost[static_cast<std::size_t>(r)] < bound) {
      bound = costs.cost[static_cast<std::size_t>(r)];
      route = r + 1;
    }
  return route;
}

}  // namespace torvex
