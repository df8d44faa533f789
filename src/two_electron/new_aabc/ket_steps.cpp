#include "two_electron/new_aabc/ket_steps.hpp"

#include <algorithm>
#include <array>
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
  const KetFinish one{pairing, ket_pair_type, term_coefficients, {ket, {}}};
  KETFIN(std::span(&one, 1), table, work, rows, add, derivative_marks);
}

void KETFIN(std::span<const KetFinish> kets, const RmTable& table, ConstMatrixView work,
            const BatchRows& rows, bool add, std::span<const int> derivative_marks) {
  KETFIN(kets, table, std::span(&work, 1), rows, add, derivative_marks);
}

namespace {

// The ket finish's sums laid out once for a batch. Each distinct Hermite component h of the kets'
// columns has its columns (where they add, and their term's coefficients) and its terms: per bra
// component g and order m that the table keeps, the coefficient of [0]^(m) in R_(g + h) against
// work(m, g), and where R_(g + h) is the unit (g = h = 0) work(0, g) alone.
struct KetSums {
  struct Column {
    std::array<double*, 2> out;  // per role
    const double* q;
  };
  struct Component {
    std::vector<Column> columns;
    std::vector<std::size_t> plain_work_columns;  // the unit terms' work(0, g), in the order of g
    bool has_terms = false;
  };
  // One term: component h takes coefficient * work(work_column) with the work column of its group.
  struct Term {
    std::size_t component;
    const double* coefficient;
  };
  struct Group {
    std::size_t work_column = 0;
    std::size_t first_term = 0, terms = 0;
  };
  std::vector<Component> components;
  std::vector<Term> terms;
  std::vector<Group> groups;  // bra component g, then order m, in that order
};

KetSums lay_out_ket_sums(std::span<const KetFinish> kets, const RmTable& table, std::size_t roles,
                         std::size_t nb, bool add, std::span<const int> derivative_marks) {
  const auto orders = static_cast<std::size_t>(table.orders) + 1;
  const ComponentPairing& first = kets.front().pairing;
  const std::vector<int> walked = walked_components(first, derivative_marks);
  KetSums sums;
  // The component of every ket column, the first ket column that has it named for the pairing.
  struct Seen {
    int key = 0;
    std::size_t ket = 0;
    int column = 0;
  };
  std::vector<Seen> seen;
  for (std::size_t k = 0; k < kets.size(); ++k) {
    const KetFinish& ket = kets[k];
    const std::vector<std::size_t> term_of = ket_column_terms(ket.pair_type);
    for (int c = 0; c < ket.pairing.ket_count(); ++c) {
      std::array<double*, 2> out{};
      for (std::size_t r = 0; r < roles; ++r) {
        const std::span<double> column = ket.ket[r].column(static_cast<std::size_t>(c)).first(nb);
        if (!add) std::ranges::fill(column, 0.0);
        out[r] = column.data();
      }
      const CartesianPowers h = ket.pairing.ket_component(c);
      const int key = hermite_cumulative_count(h.degree()) + standard_position(h);
      auto found = std::ranges::find(seen, key, &Seen::key);
      if (found == seen.end()) {
        seen.push_back({key, k, c});
        sums.components.emplace_back();
        found = seen.end() - 1;
      }
      sums.components[static_cast<std::size_t>(found - seen.begin())].columns.push_back(
          {out, ket.term_coefficients.column(term_of[static_cast<std::size_t>(c)]).data()});
    }
  }
  for (std::size_t h = 0; h < seen.size(); ++h)
    for (const int g : walked)
      if (kets[seen[h].ket].pairing.combined(g, seen[h].column) < 0) {
        sums.components[h].plain_work_columns.push_back(orders * static_cast<std::size_t>(g));
        sums.components[h].has_terms = true;
      }
  for (const int g : walked)
    for (int m = 1; m <= table.orders; ++m) {
      KetSums::Group group{static_cast<std::size_t>(m) + orders * static_cast<std::size_t>(g),
                           sums.terms.size(), 0};
      for (std::size_t h = 0; h < seen.size(); ++h) {
        const int r = kets[seen[h].ket].pairing.combined(g, seen[h].column);
        if (r < 0) continue;
        if (const int s = table.marker(m, r); s != 0) {
          sums.terms.push_back({h, table.slot_values(r, s).data()});
          sums.components[h].has_terms = true;
        }
      }
      group.terms = sums.terms.size() - group.first_term;
      if (group.terms > 0) sums.groups.push_back(group);
    }
  return sums;
}

// The finish for `Roles` work areas at once: per product d the sums of every component are built
// in `total` (component, role, entry), each work column read once for all the components that
// take it, and each coefficient once for every role; a component's sum over (g, m) runs in the
// same order as when it was formed alone.
template <std::size_t Roles>
void finish_kets(const KetSums& sums, std::span<const ConstMatrixView> work, const BatchRows& rows) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const std::size_t count = sums.components.size();
  std::vector<double> total(count * Roles * nb);
  const auto sum_of = [&](std::size_t h, std::size_t r) { return total.data() + nb * (r + Roles * h); };
  for (int d = 0; d < rows.products; ++d) {
    const std::size_t row = rows.row(0, d);
    for (std::size_t h = 0; h < count; ++h) {
      const KetSums::Component& component = sums.components[h];
      for (std::size_t r = 0; r < Roles; ++r) {
        double* __restrict t = sum_of(h, r);
        std::fill_n(t, nb, 0.0);
        for (const std::size_t column : component.plain_work_columns) {
          const double* __restrict x = work[r].column(column).data() + row;
          for (std::size_t j = 0; j < nb; ++j) t[j] += x[j];
        }
      }
    }
    for (const KetSums::Group& group : sums.groups) {
      std::array<const double*, Roles> x;
      for (std::size_t r = 0; r < Roles; ++r) x[r] = work[r].column(group.work_column).data() + row;
      for (std::size_t i = group.first_term; i < group.first_term + group.terms; ++i) {
        const KetSums::Term& term = sums.terms[i];
        const double* __restrict coefficient = term.coefficient + row;
        for (std::size_t r = 0; r < Roles; ++r) {
          double* __restrict t = sum_of(term.component, r);
          const double* __restrict y = x[r];
          for (std::size_t j = 0; j < nb; ++j) t[j] += coefficient[j] * y[j];
        }
      }
    }
    for (std::size_t h = 0; h < count; ++h) {
      const KetSums::Component& component = sums.components[h];
      if (!component.has_terms) continue;
      for (const KetSums::Column& column : component.columns) {
        const double* __restrict q = column.q + row;
        for (std::size_t r = 0; r < Roles; ++r) {
          const double* __restrict t = sum_of(h, r);
          double* __restrict o = column.out[r];
          for (std::size_t j = 0; j < nb; ++j) o[j] += q[j] * t[j];
        }
      }
    }
  }
}

}  // namespace

void KETFIN(std::span<const KetFinish> kets, const RmTable& table, std::span<const ConstMatrixView> work,
            const BatchRows& rows, bool add, std::span<const int> derivative_marks) {
  if (kets.empty()) return;
  const KetSums sums =
      lay_out_ket_sums(kets, table, work.size(), static_cast<std::size_t>(rows.batch), add, derivative_marks);
  if (work.size() == 2)
    finish_kets<2>(sums, work, rows);
  else
    finish_kets<1>(sums, work, rows);
}

void MKDELRQ(ConstMatrixView far_r, ConstMatrixView term_coefficients, const BatchRows& rows,
             int far_products, MatrixView reduced, std::span<const char> wanted) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const std::size_t hermite = far_r.columns();
  const std::size_t N = static_cast<std::size_t>(rows.entries),
                    first = static_cast<std::size_t>(rows.first_entry);
  for (std::size_t b = 0; b < term_coefficients.columns(); ++b)
    for (std::size_t u = 0; u < hermite; ++u) {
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
