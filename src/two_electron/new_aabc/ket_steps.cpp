/*
 * Finishes the ket side by summing Hermite integrals over the bra components and the bc products,
 * weighted with the ket term coefficients, into one column per ket component. KETFIN works from
 * tables that still run over the bc products. For the far products MKDELRQ first sums coefficient
 * times integral into reduced columns, and KETFINCL multiplies these by work that does not depend
 * on the product. classical_ket_columns marks the reduced columns that KETFINCL reads, so both
 * must get the same pairing and derivative marks.
 */
#include "two_electron/new_aabc/ket_steps.hpp"

#include <algorithm>
#include <vector>

namespace torvex {

namespace {

// The term of every ket column.
std::vector<std::size_t> ket_column_terms(int ket_pair_type) {
  std::vector<std::size_t> terms;
  const std::span<const TermTuple> list = two_centre_terms(ket_pair_type);
  // A term is repeated for each of its Hermite components: terms with 1, 3 and 1 components give
  // 0, 1, 1, 1, 2.
  for (std::size_t b = 0; b < list.size(); ++b)
    for (int c = 0; c < hermite_component_count(list[b].t); ++c) terms.push_back(b);
  return terms;
}

// The bra components that the walk takes: those outside the orders that the marks pass over.
std::vector<int> walked_components(const ComponentPairing& pairing, std::span<const int> marks) {
  std::vector<int> walked;
  const std::span<const int> orders = pairing.bra_orders();
  for (int a = 0; a < pairing.bra_count(); ++a) {
    // The marks are indexed by the position of an order in bra_orders(), not by the order itself
    // or by the component. A nonzero mark drops all components of that order, and an empty list
    // drops none.
    const auto position = std::ranges::find(orders, pairing.bra_order(a)) - orders.begin();
    if (marks.empty() || marks[static_cast<std::size_t>(position)] == 0) walked.push_back(a);
  }
  return walked;
}

}  // namespace

void KETFIN(const ComponentPairing& pairing, int ket_pair_type, const RmTable& table,
            ConstMatrixView term_coefficients, ConstMatrixView work, const BatchRows& rows, MatrixView ket,
            bool add, std::span<const int> derivative_marks) {
  const KetFinish one{pairing, ket_pair_type, term_coefficients, ket};
  KETFIN(std::span(&one, 1), table, work, rows, add, derivative_marks);
}

void KETFIN(std::span<const KetFinish> kets, const RmTable& table, ConstMatrixView work,
            const BatchRows& rows, bool add, std::span<const int> derivative_marks) {
  if (kets.empty()) return;
  const auto nb = static_cast<std::size_t>(rows.batch);
  const auto orders = static_cast<std::size_t>(table.orders) + 1;
  // The walk is taken from the first ket and used for all, so every ket in the span must have the
  // same bra components.
  const std::vector<int> walked = walked_components(kets.front().pairing, derivative_marks);

  // The columns of every ket by their Hermite component: where each adds, and its term's
  // coefficients.
  struct Column {
    double* out;
    const double* q;
  };
  struct Component {
    int ket = 0, column = 0;  // a column that has it, for the combined components
    std::vector<Column> columns;
  };
  std::vector<Component> components;
  std::vector<int> key_of;  // hermite_cumulative_count(degree) + standard position, per component
  for (std::size_t k = 0; k < kets.size(); ++k) {
    const KetFinish& ket = kets[k];
    const std::vector<std::size_t> term_of = ket_column_terms(ket.pair_type);
    for (int c = 0; c < ket.pairing.ket_count(); ++c) {
      const std::span<double> out = ket.ket.column(static_cast<std::size_t>(c)).first(nb);
      // Cleared before any summing, because the loops below add to a column once per bc product.
      if (!add) std::ranges::fill(out, 0.0);
      const CartesianPowers h = ket.pairing.ket_component(c);
      // Columns with equal Hermite powers get equal keys, even from different terms or kets, and
      // so share one entry and one sum.
      const int key = hermite_cumulative_count(h.degree()) + standard_position(h);
      auto found = std::ranges::find(key_of, key);
      if (found == key_of.end()) {
        key_of.push_back(key);
        // The first column found with this component stands for it later: the combined index
        // depends on the powers of g + h alone, so any of its columns would give the same one.
        components.push_back({static_cast<int>(k), c, {}});
        // Appending may move the vector's storage, so the iterator is formed anew.
        found = key_of.end() - 1;
      }
      components[static_cast<std::size_t>(found - key_of.begin())].columns.push_back(
          {out.data(), ket.term_coefficients.column(term_of[static_cast<std::size_t>(c)]).data()});
    }
  }

  // Per component h: work(m = 0, g) where R_(g + h) is the unit, else coefficient_m(R_(g + h))
  // work(m, g) for every order the table keeps; each product d sums them once for all its columns.
  std::vector<const double*> plain, coefficients, scaled;
  std::vector<double> sum(nb);
  for (const Component& h : components) {
    const ComponentPairing& pairing = kets[static_cast<std::size_t>(h.ket)].pairing;
    plain.clear(), coefficients.clear(), scaled.clear();
    for (const int g : walked) {
      const int r = pairing.combined(g, h.column);
      const auto in = [&](int m) {
        return work.column(static_cast<std::size_t>(m) + orders * static_cast<std::size_t>(g)).data();
      };
      // A negative index means that g + h has order 0, whose factor is one: only the m = 0 column
      // enters, without a coefficient.
      if (r < 0) {
        plain.push_back(in(0));
        continue;
      }
      for (int m = 1; m <= table.orders; ++m)
        if (const int s = table.marker(m, r); s != 0) {
          // The two lists grow together, so that entry t of one belongs to entry t of the other.
          coefficients.push_back(table.slot_values(r, s).data());
          scaled.push_back(in(m));
        }
    }
    // With no bra component walked there is nothing to add, and the columns stay as cleared or as
    // the caller left them.
    if (plain.empty() && coefficients.empty()) continue;
    for (int d = 0; d < rows.products; ++d) {
      // Only the row of entry 0 is looked up; the loops then step by j, which relies on the
      // entries of one product being adjacent rows.
      const std::size_t row = rows.row(0, d);
      double* __restrict total = sum.data();
      std::fill_n(total, nb, 0.0);
      for (const double* column : plain) {
        const double* __restrict x = column + row;
        for (std::size_t j = 0; j < nb; ++j) total[j] += x[j];
      }
      for (std::size_t t = 0; t < coefficients.size(); ++t) {
        const double* __restrict coefficient = coefficients[t] + row;
        const double* __restrict x = scaled[t] + row;
        for (std::size_t j = 0; j < nb; ++j) total[j] += coefficient[j] * x[j];
      }
      // The sum over the bra components is shared, and each column only applies its own
      // coefficients. For 20 summands and 3 columns this makes 23 passes over the entries per
      // product instead of 60.
      for (const Column& column : h.columns) {
        const double* __restrict y = column.q + row;
        double* __restrict o = column.out;
        for (std::size_t j = 0; j < nb; ++j) o[j] += y[j] * total[j];
      }
    }
  }
}

void MKDELRQ(ConstMatrixView far_r, ConstMatrixView term_coefficients, const BatchRows& rows,
             int far_products, MatrixView reduced, std::span<const char> wanted) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const std::size_t hermite = far_r.columns();
  // The far tables hold all entries of the sub-list for each product, so N is the stride: with 100
  // entries and a batch starting at 64, product 2 begins at row 64 + 100 * 2 = 264.
  const std::size_t N = static_cast<std::size_t>(rows.entries),
                    first = static_cast<std::size_t>(rows.first_entry);
  for (std::size_t b = 0; b < term_coefficients.columns(); ++b)
    for (std::size_t u = 0; u < hermite; ++u) {
      // Columns not wanted are skipped before the fill, so they keep old contents and must not be
      // read. An empty list makes every column.
      if (!wanted.empty() && wanted[u + hermite * b] == 0) continue;
      double* __restrict out = reduced.column(u + hermite * b).data();
      std::fill_n(out, nb, 0.0);
      for (std::size_t d = 0; d < static_cast<std::size_t>(far_products); ++d) {
        const double* __restrict y = term_coefficients.column(b).data() + first + N * d;
        const double* __restrict r = far_r.column(u).data() + first + N * d;
        for (std::size_t j = 0; j < nb; ++j) out[j] += y[j] * r[j];
      }
    }
}

std::vector<char> classical_ket_columns(const ComponentPairing& pairing, int ket_pair_type,
                                        std::size_t hermite, std::span<const int> derivative_marks) {
  const std::vector<std::size_t> term_of = ket_column_terms(ket_pair_type);
  std::vector<char> wanted(hermite * two_centre_terms(ket_pair_type).size(), 0);
  const std::vector<int> walked = walked_components(pairing, derivative_marks);
  for (int c = 0; c < pairing.ket_count(); ++c)
    for (const int g : walked)
      wanted[static_cast<std::size_t>(pairing.combined(g, c) + 1) +
             hermite * term_of[static_cast<std::size_t>(c)]] = 1;
  return wanted;
}

void KETFINCL(const ComponentPairing& pairing, int ket_pair_type, ConstMatrixView reduced,
              ConstMatrixView classic_work, const BatchRows& rows, MatrixView ket, bool add,
              std::span<const int> derivative_marks) {
  const auto nb = static_cast<std::size_t>(rows.batch), first = static_cast<std::size_t>(rows.first_entry);
  const std::vector<std::size_t> term_of = ket_column_terms(ket_pair_type);
  // The Hermite count comes from the width of the reduced block; the lower bound of one avoids a
  // division by zero for an empty term list.
  const std::size_t hermite =
      reduced.columns() / std::max<std::size_t>(two_centre_terms(ket_pair_type).size(), 1);
  const std::vector<int> walked = walked_components(pairing, derivative_marks);
  for (int c = 0; c < pairing.ket_count(); ++c) {
    const std::span<double> out = ket.column(static_cast<std::size_t>(c)).first(nb);
    if (!add) std::ranges::fill(out, 0.0);
    for (const int g : walked) {
      const auto u = static_cast<std::size_t>(pairing.combined(g, c)) + 1;
      // The classical work starts at the batch's first entry, whereas the reduced columns are
      // already numbered from the batch's own entry 0.
      const double* __restrict x = classic_work.column(static_cast<std::size_t>(g)).data() + first;
      const double* __restrict q = reduced.column(u + hermite * term_of[static_cast<std::size_t>(c)]).data();
      for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * q[j];
    }
  }
}

}  // namespace torvex
