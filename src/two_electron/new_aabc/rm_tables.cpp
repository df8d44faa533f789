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

void check_room(const RmTable& table) {
  const int M = table.orders, R = table.components();
  if (table.values.size() < static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(R) *
                                static_cast<std::size_t>(table.slots) ||
      table.markers.size() < static_cast<std::size_t>(M) * static_cast<std::size_t>(R) ||
      table.slots < RmTable::slots_for(M))
    fatal(" (r, m) table too small for lmax ", M);
}

/// One component c of level 2 or more, built along its first direction d with power e: from the
/// component one lower in d and, for e >= 2, the one two lower (no column on level 2: the level-0
/// component). Its slots are handed out in order of the orders that enter.
struct ComponentStep {
  const RmTable& table;
  int column = 0, power = 0, one_lower = 0, two_lower = -1;
  std::span<const double> pa_d;  // the d column of P - A
  int next_slot = 1;

  ComponentStep(const RmTable& t, ConstMatrixView pa, int level, int position) : table(t) {
    const CartesianPowers c = standard_component(level, position);
    const int d = c.first_direction();
    power = c[d];
    column = column_of(c);
    one_lower = column_of(c.shifted(d, -1));
    if (power >= 2 && level > 2) two_lower = column_of(c.shifted(d, -2));
    pa_d = pa.column(static_cast<std::size_t>(d));
  }

  std::span<double> take_slot(int m) {
    table.marker(m, column) = next_slot;
    return table.slot(column, next_slot++);
  }
};

/// ZERONMR: clears a block of markers (the markers of one level, every order).
void ZERONMR(std::span<std::int32_t> block) {
  std::ranges::fill(block, 0);
}

/// The markers of level `level`, every order.
std::span<std::int32_t> level_markers(const RmTable& table, int level) {
  const auto first = static_cast<std::size_t>(hermite_cumulative_count(level) - 1);
  const auto columns = static_cast<std::size_t>(hermite_component_count(level));
  const auto M = static_cast<std::size_t>(table.orders);
  return table.markers.subspan(first * M, columns * M);
}

/// CALCR1M: level 1 at order q, R_d = PA_d [0]^(q) (slot 1 of each column).
void CALCR1M(int q, ConstMatrixView pa, const RmTable& table) {
  const auto n = static_cast<std::size_t>(table.rows);
  ZERONMR(level_markers(table, 1));
  for (int d = 0; d < 3; ++d) {
    std::span<double> out = table.slot(d, 1);
    for (std::size_t j = 0; j < n; ++j) out[j] = pa(j, static_cast<std::size_t>(d));
    table.marker(q, d) = 1;
  }
}

/// CALCR2M: level 2 from level 1 as it stands. Each order m of a level-1 column gives order m + 1 of
/// the products along its own and the later directions (x: xx, xy, xz; y: yy, yz; z: zz), in
/// ascending m; then the level-0 value adds -[0]^(q) to xx, yy and zz in the next slot.
void CALCR2M(int q, ConstMatrixView pa, const RmTable& table) {
  ZERONMR(level_markers(table, 2));
  for (int p = 0; p < hermite_component_count(2); ++p) {
    ComponentStep step(table, pa, 2, p);
    for (int m = 1; m < table.orders; ++m) {
      const int below = table.marker(m, step.one_lower);
      if (below == 0) continue;
      std::span<double> product = step.take_slot(m + 1);
      const std::span<const double> x = table.slot_values(step.one_lower, below);
      for (std::size_t j = 0; j < product.size(); ++j) product[j] = step.pa_d[j] * x[j];
    }
    if (step.power < 2) continue;
    std::span<double> constant = step.take_slot(q);
    std::ranges::fill(constant, -1.0);
  }
}

/// CALCRNM: level 3 and up from the two levels below as they stand. Order m of a component takes
/// order m - 1 of the component one lower along its first direction d and of the one two lower,
///   R^(m) = PA_d R_lower1^(m-1) - (e - 1) R_lower2^(m-1),
/// each order that occurs in a slot of its own, in ascending m.
void CALCRNM(int level, ConstMatrixView pa, const RmTable& table) {
  // The slot counters of a level are a fixed area of 2000 columns.
  if (table.components() > 2000) {
    out().list(" NC TOO SMALL IN CALCRNM");
    SPLAT();
  }
  ZERONMR(level_markers(table, level));
  const auto n = static_cast<std::size_t>(table.rows);
  for (int p = 0; p < hermite_component_count(level); ++p) {
    ComponentStep step(table, pa, level, p);
    const double factor = step.power - 1;
    const std::span<const double> v = step.pa_d;
    for (int m = 2; m <= table.orders; ++m) {
      const int a = table.marker(m - 1, step.one_lower);
      const int b = step.two_lower >= 0 ? table.marker(m - 1, step.two_lower) : 0;
      if (a == 0 && b == 0) continue;
      std::span<double> out = step.take_slot(m);
      if (a != 0 && b != 0) {
        const std::span<const double> x = table.slot_values(step.one_lower, a);
        const std::span<const double> y = table.slot_values(step.two_lower, b);
        for (std::size_t j = 0; j < n; ++j)
          out[j] = static_cast<double>(static_cast<long double>(v[j]) * x[j] -
                                       static_cast<long double>(factor) * y[j]);
      } else if (a != 0) {
        const std::span<const double> x = table.slot_values(step.one_lower, a);
        for (std::size_t j = 0; j < n; ++j) out[j] = v[j] * x[j];
      } else {
        const std::span<const double> y = table.slot_values(step.two_lower, b);
        for (std::size_t j = 0; j < n; ++j) out[j] = -factor * y[j];
      }
    }
  }
}

}  // namespace

int RmTable::slots_for(int orders) {
  return orders == 0 ? 0 : orders / 2 + 1;
}

void CALPMR(ConstMatrixView pa, const RmTable& table) {
  const int M = table.orders;
  if (M == 0) return;
  check_room(table);
  // Base order 0 throughout: level 1 holds order 1, and each level above shifts the orders of the
  // levels below it up by one.
  CALCR1M(1, pa, table);
  if (M >= 2) CALCR2M(1, pa, table);
  for (int level = 3; level <= M; ++level) CALCRNM(level, pa, table);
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
