#include "two_electron/new_aabc/rm_tables.hpp"

#include <algorithm>
#include <array>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// Column of component p of level l among the components of levels 1..Lmax (0-based).
int column_of(CartesianPowers p) {
  return hermite_cumulative_count(p.degree()) - 1 + standard_position(p);
}

}  // namespace

int RmTable::slots_for(int orders) {
  return orders == 0 ? 0 : orders / 2 + 1;
}

void CALPMR(ConstMatrixView pa, const RmTable& table) {
  const int M = table.orders;
  if (M == 0) return;
  const int R = table.components();
  if (table.values.size() < static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(R) *
                                static_cast<std::size_t>(table.slots) ||
      table.markers.size() < static_cast<std::size_t>(M) * static_cast<std::size_t>(R) ||
      table.slots < RmTable::slots_for(M))
    fatal(" (r, m) table too small for lmax ", M);
  std::fill_n(table.markers.begin(), static_cast<std::size_t>(M) * static_cast<std::size_t>(R), 0);
  const auto n = static_cast<std::size_t>(table.rows);

  // Level 1: R_d = PA_d [0]^(1).
  for (int d = 0; d < 3; ++d) {
    std::span<double> out = table.slot(d, 1);
    for (std::size_t j = 0; j < n; ++j) out[j] = pa(j, static_cast<std::size_t>(d));
    table.marker(1, d) = 1;
  }

  for (int level = 2; level <= M; ++level)
    for (int p = 0; p < hermite_component_count(level); ++p) {
      const CartesianPowers c = standard_component(level, p);
      const int d = c.first_direction();
      const int e = c[d];
      const int one_lower = column_of(c.shifted(d, -1));
      // The level-0 component has no column: on level 2 it is the -1 of the constant slot.
      const bool has_two_lower = e >= 2;
      const int two_lower = e >= 2 && level > 2 ? column_of(c.shifted(d, -2)) : -1;
      const int r = column_of(c);
      const std::span<const double> v = pa.column(static_cast<std::size_t>(d));
      int next_slot = 1;
      const auto take_slot = [&](int m) {
        table.marker(m, r) = next_slot;
        return table.slot(r, next_slot++);
      };

      if (level == 2) {
        // The product with the order-1 value below, then -[0]^(1) from the level-0 value.
        std::span<double> product = take_slot(2);
        const std::span<const double> below = table.slot_values(one_lower, table.marker(1, one_lower));
        for (std::size_t j = 0; j < n; ++j) product[j] = v[j] * below[j];
        if (!has_two_lower) continue;
        std::span<double> constant = take_slot(1);
        std::fill(constant.begin(), constant.end(), -1.0);
        continue;
      }

      // Order m of the new component takes order m - 1 of the two lower ones.
      const double factor = e - 1;
      for (int m = 2; m <= M; ++m) {
        const int a = table.marker(m - 1, one_lower);
        const int b = two_lower >= 0 ? table.marker(m - 1, two_lower) : 0;
        if (a == 0 && b == 0) continue;
        std::span<double> out = take_slot(m);
        if (a != 0 && b != 0) {
          const std::span<const double> x = table.slot_values(one_lower, a);
          const std::span<const double> y = table.slot_values(two_lower, b);
          for (std::size_t j = 0; j < n; ++j)
            out[j] = static_cast<double>(static_cast<long double>(v[j]) * x[j] -
                                         static_cast<long double>(factor) * y[j]);
        } else if (a != 0) {
          const std::span<const double> x = table.slot_values(one_lower, a);
          for (std::size_t j = 0; j < n; ++j) out[j] = v[j] * x[j];
        } else {
          const std::span<const double> y = table.slot_values(two_lower, b);
          for (std::size_t j = 0; j < n; ++j) out[j] = -factor * y[j];
        }
      }
    }
}

void PMRZERO(const RmTable& table) {
  const std::size_t words = static_cast<std::size_t>(table.rows) *
                            static_cast<std::size_t>(table.components()) *
                            static_cast<std::size_t>(table.slots);
  std::fill_n(table.values.begin(), std::min(words, table.values.size()), 0.0);
}

void PRINTME(const RmTable& table) {
  if (table.rows < 2) return;
  for (int r = 0; r < table.components(); ++r)
    job_log().list("Pmr(2,ir,1)", r + 1, table.slot_values(r, 1)[1]);
}

}  // namespace torvex
