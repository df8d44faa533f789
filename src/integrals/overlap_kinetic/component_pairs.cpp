/*
 * Builds the component tables of the classes and, from two of them, the sorted list of component
 * pairs of a class pair. standard_component_tables fills one ComponentClass per angular momentum.
 * PROLE first collects a candidate for every component pair, then copies the candidates out group
 * by group, so the caller must pass tables that are already filled for both classes.
 */
#include "integrals/overlap_kinetic/component_pairs.hpp"

#include <cmath>

#include "basis/cartesian_components.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

double double_factorial_odd(int n) {  // (2n-1)!!, 1 for n <= 0
  double value = 1;
  for (int k = 2 * n - 1; k > 1; k -= 2) value *= k;
  return value;
}

}  // namespace

ComponentTables standard_component_tables() {
  ComponentTables tables{};
  for (int l = 0; l <= max_overlap_l; ++l) {
    ComponentClass& c = tables[l];
    const std::vector<std::array<int, 3>> powers = package_component_powers(l);
    c.count = static_cast<int>(powers.size());
    for (int k = 0; k < c.count; ++k) {
      const auto& p = powers[k];
      c.powers[k] = p;
      // For l = 2 the component xy gets sqrt(3 / (1 * 1 * 1)) = sqrt(3), while xx gets sqrt(3 / 3)
      // = 1.
      c.norm[k] =
          std::sqrt(double_factorial_odd(l) /
                    (double_factorial_odd(p[0]) * double_factorial_odd(p[1]) * double_factorial_odd(p[2])));
    }
  }
  return tables;
}

ComponentPairList PROLE(int la, int lb, const ComponentTables& tables) {
  const ComponentClass& ca = tables[la];
  const ComponentClass& cb = tables[lb];
  struct Candidate {
    ComponentPair entry;
    int directions;
    bool has_factor;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(to_size(ca.count) * to_size(cb.count));
  for (int jb = 0; jb < cb.count; ++jb) {
    for (int ia = 0; ia < ca.count; ++ia) {
      Candidate c{};
      c.entry.pair = jb * ca.count + ia;
      c.entry.power_a = ca.powers[ia];
      c.entry.power_b = cb.powers[jb];
      c.entry.factor = ca.norm[ia] * cb.norm[jb];
      c.has_factor = !(std::abs(c.entry.factor - 1) < unit_factor_tolerance);
      std::array<int, 3> with_power{};
      int bare_count = 0;
      for (int d = 0; d < 3; ++d) {
        if (c.entry.power_a[d] != 0 || c.entry.power_b[d] != 0) {
          // Directions are met in the order x, y, z, so the stored ones ascend.
          with_power[c.directions++] = d;
        } else if (bare_count < 2) {
          // The bound matters for s-s, where all three directions are bare but the array holds
          // two.
          c.entry.bare[bare_count++] = d;
        }
      }
      if (c.directions == 2) {
        c.entry.direction = {with_power[0], with_power[1]};
      } else if (c.directions == 1) {
        // The other two directions in cyclic order: (y, z) for x, (z, x) for y, (x, y) for z.
        const int d = with_power[0];
        c.entry.direction = {d, 0};
        c.entry.bare = {(d + 1) % 3, (d + 2) % 3};
      }
      candidates.push_back(c);
    }
  }

  ComponentPairList list;
  list.entries.reserve(candidates.size());
  int group = 0;
  // Stopping at one direction drops the s-s candidate. Each pass visits the candidates in pair
  // order, which keeps every group sorted. For p-s all three pairs have one direction and factor
  // 1, so group_end becomes {0, 0, 0, 0, 0, 3}.
  for (int directions = 3; directions >= 1; --directions) {
    for (bool with_factor : {true, false}) {
      for (const Candidate& c : candidates) {
        if (c.directions != directions || c.has_factor != with_factor) continue;
        ComponentPair entry = c.entry;
        // Products within the tolerance become exactly 1.
        if (!with_factor) entry.factor = 1;
        list.entries.push_back(entry);
      }
      list.group_end[group++] = static_cast<int>(list.entries.size());
    }
  }
  return list;
}

}  // namespace torvex
