/*
 * Contracts (r, m) table values with scaled ket densities over the Hermite components of a bra and
 * a ket. A ComponentPairing first numbers both sides and the sum of each two components; the
 * contractions index the table through that numbering. For exact products, PMRBYUQK keeps the
 * orders m apart, so that PZEROS can later sum such values against per-order factors. In the
 * classical limit the sum over m comes first, in PMRZEROCL, and CLASPROJ then contracts its result
 * with the density and sums over the far products.
 */
#include "two_electron/new_aabc/pmr_contraction.hpp"

#include <algorithm>
#include <vector>

#include "runtime/fatal.hpp"

namespace torvex {

ComponentPairing::ComponentPairing(std::span<const int> bra_orders, int ket_pair_type)
    : orders_(bra_orders.begin(), bra_orders.end()) {
  for (int order : orders_) {
    order_offset_.push_back(static_cast<int>(bra_.size()));
    for (int j = 0; j < hermite_component_count(order); ++j) bra_.push_back(standard_component(order, j));
  }
  // The ket components follow the term list, one run per term; the contractions use this position
  // as the column of the scaled density, so both must keep the same order.
  for (const TermTuple& term : two_centre_terms(ket_pair_type))
    for (int j = 0; j < hermite_component_count(term.t); ++j) ket_.push_back(standard_component(term.t, j));
  combined_.resize(bra_.size() * ket_.size());
  for (std::size_t a = 0; a < bra_.size(); ++a)
    for (std::size_t c = 0; c < ket_.size(); ++c) {
      const CartesianPowers sum{bra_[a].x + ket_[c].x, bra_[a].y + ket_[c].y, bra_[a].z + ket_[c].z};
      highest_ = std::max(highest_, sum.degree());
      // Degree zero gets -1 because it has no component in the (r, m) table; PMRBYUQK tests for
      // it, and CLASPROJ's shift by one turns it into column 0.
      combined_[a * ket_.size() + c] =
          sum.degree() == 0 ? -1 : hermite_cumulative_count(sum.degree()) - 1 + standard_position(sum);
    }
}

int ComponentPairing::bra_offset(int order) const {
  const auto found = std::ranges::find(orders_, order);
  if (found == orders_.end()) fatal(" N rpointer found");
  return order_offset_[static_cast<std::size_t>(found - orders_.begin())];
}

ComponentPairing PQTAB(std::span<const int> bra_orders, int ket_pair_type) {
  return {bra_orders, ket_pair_type};
}

void PMRBYUQKCL(const ComponentPairing& pairing, std::span<const int> order_flags, const RmTable& table,
                ConstMatrixView scaled_density, int entries, int far_products, const PmrBraTarget& out) {
  // The far products fill the leading rows, so the near ones are what remains: with 10 entries, 3
  // far products and 50 rows, rows 30 to 49 are contracted. The density must have at least
  // far_rows rows, since the unsigned difference would wrap.
  const std::size_t far_rows = static_cast<std::size_t>(entries) * static_cast<std::size_t>(far_products);
  PMRBYUQK(pairing, order_flags, table, scaled_density, far_rows, scaled_density.rows() - far_rows, out);
}

void PMRBYUQK(const ComponentPairing& pairing, std::span<const int> order_flags, const RmTable& table,
              ConstMatrixView scaled_density, std::size_t first_row, std::size_t rows,
              const PmrBraTarget& out) {
  const int lmax = table.orders;
  const std::size_t orders = static_cast<std::size_t>(lmax) + 1;
  std::vector<char> written(orders);
  for (int a = 0; a < pairing.bra_count(); ++a) {
    // A component whose order is not flagged keeps its old columns and range, so a caller may read
    // only flagged ones.
    if (order_flags[static_cast<std::size_t>(pairing.bra_order(a))] == 0) continue;
    const auto column = [&](int m) {
      return out.pmr_bra.column(static_cast<std::size_t>(m) + orders * static_cast<std::size_t>(a))
          .subspan(first_row, rows);
    };
    // An order's first term is stored, the others added.
    std::ranges::fill(written, 0);
    // An empty coefficient stands for a factor of one. Storing the first term spares clearing the
    // target, which may hold values of an earlier batch.
    const auto add = [&](int m, std::span<const double> u, std::span<const double> coefficient) {
      const std::span<double> target = column(m);
      char& first = written[static_cast<std::size_t>(m)];
      if (first == 0 && coefficient.empty())
        std::ranges::copy(u, target.begin());
      else if (first == 0)
        for (std::size_t n = 0; n < rows; ++n) target[n] = coefficient[n] * u[n];
      else if (coefficient.empty())
        for (std::size_t n = 0; n < rows; ++n) target[n] += u[n];
      else
        for (std::size_t n = 0; n < rows; ++n) target[n] += coefficient[n] * u[n];
      first = 1;
    };
    // The start values are an empty range that the first term replaces through min and max.
    OrderRange range{1000, -1};
    for (int c = 0; c < pairing.ket_count(); ++c) {
      const std::span<const double> u =
          scaled_density.column(static_cast<std::size_t>(c)).subspan(first_row, rows);
      const int r = pairing.combined(a, c);
      // The zero-degree sum contributes to m = 0 alone and needs no table value.
      if (r < 0) {
        add(0, u, {});
        range = {std::min(range.low, 0), std::max(range.high, 0)};
        continue;
      }
      for (int m = 1; m <= lmax; ++m) {
        const int s = table.marker(m, r);
        // A zero marker means no slot for this order and component; skipping it before the update
        // keeps the range tight.
        if (s == 0) continue;
        range = {std::min(range.low, m), std::max(range.high, m)};
        add(m, u, table.slot_values(r, s).subspan(first_row, rows));
      }
    }
    // The orders inside the range that no term reached hold zero; those outside it are not read.
    for (int m = std::max(range.low, 0); m <= range.high; ++m)
      if (written[static_cast<std::size_t>(m)] == 0) std::ranges::fill(column(m), 0.0);
    out.ranges[static_cast<std::size_t>(a)] = range.high < 0 ? OrderRange{} : range;
  }
}

// Column 0 of far_r takes the m = 0 values and column r + 1 the sum over m for component r. The
// rows must be the leading rows of the table's slots, which is where the far products lie.
void PMRZEROCL(const RmTable& table, ConstMatrixView far_zero_order, MatrixView far_r) {
  const std::size_t rows = far_zero_order.rows();
  std::ranges::copy(far_zero_order.column(0), far_r.column(0).begin());
  for (int r = 0; r < table.components(); ++r) {
    const std::span<double> target = far_r.column(static_cast<std::size_t>(r) + 1);
    std::ranges::fill(target, 0.0);
    for (int m = 1; m <= table.orders; ++m) {
      const int s = table.marker(m, r);
      if (s == 0) continue;
      const std::span<const double> coefficient = table.slot_values(r, s).first(rows);
      const std::span<const double> zero = far_zero_order.column(static_cast<std::size_t>(m));
      for (std::size_t n = 0; n < rows; ++n) target[n] += zero[n] * coefficient[n];
    }
  }
}

void CLASPROJ(const ComponentPairing& pairing, ConstMatrixView far_r, ConstMatrixView scaled_density,
              int entries, MatrixView classic_bra) {
  const auto N = static_cast<std::size_t>(entries);
  const std::size_t far_rows = far_r.rows();
  for (int a = 0; a < pairing.bra_count(); ++a) {
    const std::span<double> target = classic_bra.column(static_cast<std::size_t>(a));
    std::ranges::fill(target.first(N), 0.0);
    for (int c = 0; c < pairing.ket_count(); ++c) {
      const std::span<const double> u = scaled_density.column(static_cast<std::size_t>(c));
      const std::span<const double> r = far_r.column(static_cast<std::size_t>(pairing.combined(a, c)) + 1);
      // Row i + N f belongs to entry i and far product f, so this folds all far products into one
      // value per entry: with N = 4 and 12 far rows, entry 1 sums rows 1, 5 and 9.
      for (std::size_t f = 0; f * N < far_rows; ++f)
        for (std::size_t i = 0; i < N; ++i) target[i] += u[i + N * f] * r[i + N * f];
    }
  }
}

// Adds to C without clearing it, so the caller sets its start values. A is strided by
// leading_products and may hold more products than the ones summed, while B is packed by products.
// C must not overlap A or B, as the restrict pointers promise.
void PZEROS(std::size_t rows, std::size_t leading_products, std::size_t products, int highest_order,
            std::size_t components, std::span<const double> A, std::span<const double> B,
            std::span<double> C) {
  const std::size_t orders = static_cast<std::size_t>(highest_order) + 1;
  for (std::size_t a = 0; a < components; ++a)
    for (std::size_t m = 0; m < orders; ++m)
      for (std::size_t j = 0; j < products; ++j) {
        const double* __restrict x = A.data() + rows * (j + leading_products * a);
        const double* __restrict y = B.data() + rows * (j + products * m);
        double* __restrict out = C.data() + rows * (m + orders * a);
        for (std::size_t i = 0; i < rows; ++i) out[i] += x[i] * y[i];
      }
}

// The highest combined order is the sum of the two lists' maxima, for example 2 + 3 = 5; an empty
// list counts as 0.
int LMXFIND(std::span<const TermTuple> first, std::span<const TermTuple> second) {
  const auto highest = [](std::span<const TermTuple> terms) {
    int h = 0;
    for (const TermTuple& t : terms) h = std::max(h, t.t);
    return h;
  };
  return highest(first) + highest(second);
}

}  // namespace torvex
