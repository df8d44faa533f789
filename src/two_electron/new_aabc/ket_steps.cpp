#include "two_electron/new_aabc/ket_steps.hpp"

#include <algorithm>
#include <vector>

namespace torvex {

namespace {

// The term of every ket column.
std::vector<std::size_t> ket_column_terms(int ket_pair_type) {
  std::vector<std::size_t> terms;
  const std::span<const TermTuple> list = two_centre_terms(ket_pair_type);
  for (std::size_t b = 0; b < list.size(); ++b)
    for (int c = 0; c < hermite_component_count(list[b].t); ++c) terms.push_back(b);
  return terms;
}

// The bra components that the walk takes: those outside the orders that the marks pass over.
std::vector<int> walked_components(const ComponentPairing& pairing, std::span<const int> marks) {
  std::vector<int> walked;
  const std::span<const int> orders = pairing.bra_orders();
  for (int a = 0; a < pairing.bra_count(); ++a) {
    const auto position = std::ranges::find(orders, pairing.bra_order(a)) - orders.begin();
    if (marks.empty() || marks[static_cast<std::size_t>(position)] == 0) walked.push_back(a);
  }
  return walked;
}

}  // namespace

void KETFIN(const ComponentPairing& pairing, int ket_pair_type, const RmTable& table,
            ConstMatrixView term_coefficients, ConstMatrixView work, const BatchRows& rows, MatrixView ket,
            bool add, std::span<const int> derivative_marks) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const auto orders = static_cast<std::size_t>(table.orders) + 1;
  const std::vector<std::size_t> term_of = ket_column_terms(ket_pair_type);
  const std::vector<int> walked = walked_components(pairing, derivative_marks);
  for (int c = 0; c < pairing.ket_count(); ++c) {
    const std::span<double> out = ket.column(static_cast<std::size_t>(c)).first(nb);
    if (!add) std::ranges::fill(out, 0.0);
    const std::span<const double> q = term_coefficients.column(term_of[static_cast<std::size_t>(c)]);
    for (const int g : walked) {
      const int r = pairing.combined(g, c);
      const auto in = [&](int m) {
        return work.column(static_cast<std::size_t>(m) + orders * static_cast<std::size_t>(g));
      };
      for (int d = 0; d < rows.products; ++d) {
        const std::size_t row = rows.row(0, d);
        const double* __restrict y = q.data() + row;
        double* __restrict o = out.data();
        if (r < 0) {
          const double* __restrict x = in(0).data() + row;
          for (std::size_t j = 0; j < nb; ++j) o[j] += y[j] * x[j];
          continue;
        }
        for (int m = 1; m <= table.orders; ++m) {
          const int s = table.marker(m, r);
          if (s == 0) continue;
          const double* __restrict coefficient = table.slot_values(r, s).data() + row;
          const double* __restrict x = in(m).data() + row;
          for (std::size_t j = 0; j < nb; ++j) o[j] += y[j] * coefficient[j] * x[j];
        }
      }
    }
  }
}

void MKDELRQ(ConstMatrixView far_r, ConstMatrixView term_coefficients, const BatchRows& rows,
             int far_products, MatrixView reduced) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const std::size_t hermite = far_r.columns();
  const std::size_t N = static_cast<std::size_t>(rows.entries),
                    first = static_cast<std::size_t>(rows.first_entry);
  for (std::size_t b = 0; b < term_coefficients.columns(); ++b)
    for (std::size_t u = 0; u < hermite; ++u) {
      double* __restrict out = reduced.column(u + hermite * b).data();
      std::fill_n(out, nb, 0.0);
      for (std::size_t d = 0; d < static_cast<std::size_t>(far_products); ++d) {
        const double* __restrict y = term_coefficients.column(b).data() + first + N * d;
        const double* __restrict r = far_r.column(u).data() + first + N * d;
        for (std::size_t j = 0; j < nb; ++j) out[j] += y[j] * r[j];
      }
    }
}

void KETFINCL(const ComponentPairing& pairing, int ket_pair_type, ConstMatrixView reduced,
              ConstMatrixView classic_work, const BatchRows& rows, MatrixView ket, bool add,
              std::span<const int> derivative_marks) {
  const auto nb = static_cast<std::size_t>(rows.batch), first = static_cast<std::size_t>(rows.first_entry);
  const std::vector<std::size_t> term_of = ket_column_terms(ket_pair_type);
  const std::size_t hermite =
      reduced.columns() / std::max<std::size_t>(two_centre_terms(ket_pair_type).size(), 1);
  const std::vector<int> walked = walked_components(pairing, derivative_marks);
  for (int c = 0; c < pairing.ket_count(); ++c) {
    const std::span<double> out = ket.column(static_cast<std::size_t>(c)).first(nb);
    if (!add) std::ranges::fill(out, 0.0);
    for (const int g : walked) {
      const auto u = static_cast<std::size_t>(pairing.combined(g, c)) + 1;
      const double* __restrict x = classic_work.column(static_cast<std::size_t>(g)).data() + first;
      const double* __restrict q = reduced.column(u + hermite * term_of[static_cast<std::size_t>(c)]).data();
      for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * q[j];
    }
  }
}

}  // namespace torvex
