#include "two_electron/new_aabc/hermite_routes.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace torvex {

namespace {

// (2 p_s)^p of bra term a for every row (j, d) of the block, j fastest.
std::vector<double> bra_weights(const ExactBlock& b, std::size_t a, std::size_t s) {
  const std::size_t nb = b.factors.first.rows(), Dn = static_cast<std::size_t>(b.rows.products);
  const TermTuple& term = b.bra_terms[a];
  std::vector<double> w(nb * Dn);
  for (std::size_t d = 0; d < Dn; ++d)
    for (std::size_t j = 0; j < nb; ++j) {
      const double x = b.factors.first(j, s), y = b.factors.second(j, s);
      w[j + nb * d] = term_weight(term, x, y);
    }
  return w;
}

// Order-indexed values (rows, orders) of one column set into Hermite-indexed ones (rows, H + 1):
// column 0 the order-0 value, column r + 1 the integral of component r.
void to_hermite(const ExactBlock& b, int H, const std::function<const double*(int m)>& order,
                const std::function<double*(int t)>& hermite) {
  const std::size_t nb = static_cast<std::size_t>(b.rows.batch),
                    Dn = static_cast<std::size_t>(b.rows.products);
  std::copy_n(order(0), nb * Dn, hermite(0));
  for (int r = 0; r < H; ++r) {
    double* out = hermite(r + 1);
    std::fill_n(out, nb * Dn, 0.0);
    for (int m = 1; m <= std::min(b.L, b.table.orders); ++m) {
      const int slot = b.table.marker(m, r);
      if (slot == 0) continue;
      const std::span<const double> coefficient = b.table.slot_values(r, slot);
      const double* in = order(m);
      for (std::size_t d = 0; d < Dn; ++d)
        for (std::size_t j = 0; j < nb; ++j)
          out[j + nb * d] +=
              coefficient[b.rows.row(static_cast<int>(j), static_cast<int>(d))] * in[j + nb * d];
    }
  }
}

}  // namespace

std::size_t combined_columns(int L, std::size_t bra_terms, std::size_t ket_terms) {
  return static_cast<std::size_t>(RmTable::components_for(L) + 1) * bra_terms * ket_terms;
}

namespace {

/// The sizes of one exact block's combined contraction and its two operands: the bc term
/// coefficients q(j, d, o) of the block's rows and the combined columns C(t, a, o).
struct CombinedTarget {
  const ExactBlock& b;
  MatrixView combined;
  int H;
  std::size_t H1, L1, nb, Dn, S, TA, TB, rows;

  CombinedTarget(const ExactBlock& block, MatrixView into)
      : b(block),
        combined(into),
        H(RmTable::components_for(block.L)),
        H1(static_cast<std::size_t>(H) + 1),
        L1(static_cast<std::size_t>(block.L) + 1),
        nb(static_cast<std::size_t>(block.rows.batch)),
        Dn(static_cast<std::size_t>(block.rows.products)),
        S(block.factors.first.columns()),
        TA(block.bra_terms.size()),
        TB(block.term_coefficients.columns()),
        rows(nb * Dn) {}

  double q(std::size_t j, std::size_t d, std::size_t o) const {
    return b.term_coefficients(b.rows.row(static_cast<int>(j), static_cast<int>(d)), o);
  }
  double* C(std::size_t t, std::size_t a, std::size_t o) const {
    return combined.column(t + H1 * (a + TA * o)).data();
  }
};

/// Route 4: the route-1 slabs, then Hermite integrals per bra term, then the bc products.
void add_by_slabs(const CombinedTarget& c, TrunkArena& arena) {
  const ExactBlock& b = c.b;
  const MatrixView slab = arena.take_matrix(c.rows, c.L1 * c.TA);
  ZEROMCONTRA(b.bra_terms, b.factors, b.rows.products, b.zero, slab);
  const MatrixView hermite = arena.take_matrix(c.rows, c.H1);
  for (std::size_t a = 0; a < c.TA; ++a) {
    to_hermite(
        b, c.H, [&](int m) { return slab.column(static_cast<std::size_t>(m) + c.L1 * a).data(); },
        [&](int t) { return hermite.column(static_cast<std::size_t>(t)).data(); });
    for (std::size_t o = 0; o < c.TB; ++o)
      for (std::size_t t = 0; t < c.H1; ++t) {
        double* out = c.C(t, a, o);
        const double* g = hermite.column(t).data();
        for (std::size_t d = 0; d < c.Dn; ++d)
          for (std::size_t j = 0; j < c.nb; ++j) out[j] += g[j + c.nb * d] * c.q(j, d, o);
      }
  }
}

/// Routes 2 and 3 start from the Hermite integrals of every aa product (column s + S t) and the
/// bra weights of every (term a, product s), entry a + TA s.
struct AaProductHermite {
  std::vector<std::vector<double>> weights;
  MatrixView hermite;
};

AaProductHermite aa_product_hermite(const CombinedTarget& c, TrunkArena& arena) {
  const ExactBlock& b = c.b;
  AaProductHermite h{std::vector<std::vector<double>>(c.TA * c.S), arena.take_matrix(c.rows, c.S * c.H1)};
  for (std::size_t a = 0; a < c.TA; ++a)
    for (std::size_t s = 0; s < c.S; ++s) h.weights[a + c.TA * s] = bra_weights(b, a, s);
  for (std::size_t s = 0; s < c.S; ++s)
    to_hermite(
        b, c.H, [&](int m) { return b.zero.column(s + c.S * static_cast<std::size_t>(m)).data(); },
        [&](int t) { return h.hermite.column(s + c.S * static_cast<std::size_t>(t)).data(); });
  return h;
}

/// Route 2: the aa products first, then the bc products.
void add_aa_products_first(const CombinedTarget& c, const AaProductHermite& h) {
  std::vector<double> g(c.rows);
  for (std::size_t a = 0; a < c.TA; ++a)
    for (std::size_t t = 0; t < c.H1; ++t) {
      std::ranges::fill(g, 0.0);
      for (std::size_t s = 0; s < c.S; ++s) {
        const std::vector<double>& w = h.weights[a + c.TA * s];
        const double* x = h.hermite.column(s + c.S * t).data();
        for (std::size_t r = 0; r < c.rows; ++r) g[r] += w[r] * x[r];
      }
      for (std::size_t o = 0; o < c.TB; ++o) {
        double* out = c.C(t, a, o);
        for (std::size_t d = 0; d < c.Dn; ++d)
          for (std::size_t j = 0; j < c.nb; ++j) out[j] += g[j + c.nb * d] * c.q(j, d, o);
      }
    }
}

/// Route 3: the bc products first, then the aa products.
void add_bc_products_first(const CombinedTarget& c, const AaProductHermite& h) {
  std::vector<double> x(c.nb);
  for (std::size_t o = 0; o < c.TB; ++o)
    for (std::size_t t = 0; t < c.H1; ++t)
      for (std::size_t s = 0; s < c.S; ++s) {
        std::ranges::fill(x, 0.0);
        const double* g = h.hermite.column(s + c.S * t).data();
        for (std::size_t d = 0; d < c.Dn; ++d)
          for (std::size_t j = 0; j < c.nb; ++j) x[j] += g[j + c.nb * d] * c.q(j, d, o);
        for (std::size_t a = 0; a < c.TA; ++a) {
          const std::vector<double>& w = h.weights[a + c.TA * s];  // the same in every d
          double* out = c.C(t, a, o);
          for (std::size_t j = 0; j < c.nb; ++j) out[j] += w[j] * x[j];
        }
      }
}

}  // namespace

void add_combined_block(int route, const ExactBlock& b, MatrixView combined, TrunkArena& arena) {
  const TrunkArena::Scope scope(arena);
  const CombinedTarget target(b, combined);
  if (route == 4) {
    add_by_slabs(target, arena);
    return;
  }
  const AaProductHermite hermite = aa_product_hermite(target, arena);
  if (route == 2)
    add_aa_products_first(target, hermite);
  else
    add_bc_products_first(target, hermite);
}

namespace {

// Calls visit(column of C, bra column, ket column) for every pairing of a bra and a ket column.
template <class Visit>
void for_each_pairing(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms,
                      int ket_pair_type, int L, Visit&& visit) {
  const std::size_t H1 = static_cast<std::size_t>(RmTable::components_for(L)) + 1, TA = bra_terms.size();
  const std::span<const TermTuple> ket_terms = two_centre_terms(ket_pair_type);
  std::size_t bra_column = 0;
  for (std::size_t a = 0; a < TA; ++a)
    for (int c = 0; c < hermite_component_count(bra_terms[a].t); ++c, ++bra_column) {
      const int g = pairing.bra_offset(bra_terms[a].t) + c;
      std::size_t ket_column = 0;
      for (std::size_t o = 0; o < ket_terms.size(); ++o)
        for (int c2 = 0; c2 < hermite_component_count(ket_terms[o].t); ++c2, ++ket_column) {
          const auto t = static_cast<std::size_t>(pairing.combined(g, static_cast<int>(ket_column))) + 1;
          visit(t + H1 * (a + TA * o), bra_column, ket_column);
        }
    }
}

}  // namespace

void BRAFIN1A(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int ket_pair_type, int L,
              ConstMatrixView combined, ConstMatrixView bc_density, MatrixView bra, bool add) {
  const std::size_t nb = combined.rows();
  if (!add)
    for (std::size_t c = 0; c < bra.columns(); ++c) std::fill_n(bra.column(c).data(), nb, 0.0);
  for_each_pairing(pairing, bra_terms, ket_pair_type, L,
                   [&](std::size_t column, std::size_t bra_column, std::size_t ket_column) {
                     const double* x = combined.column(column).data();
                     const double* y = bc_density.column(ket_column).data();
                     double* out = bra.column(bra_column).data();
                     for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * y[j];
                   });
}

void KETFIN1A(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int ket_pair_type, int L,
              ConstMatrixView combined, ConstMatrixView aa_density, MatrixView ket, bool add) {
  const std::size_t nb = combined.rows();
  if (!add)
    for (std::size_t c = 0; c < static_cast<std::size_t>(pairing.ket_count()); ++c)
      std::fill_n(ket.column(c).data(), nb, 0.0);
  for_each_pairing(pairing, bra_terms, ket_pair_type, L,
                   [&](std::size_t column, std::size_t bra_column, std::size_t ket_column) {
                     const double* x = combined.column(column).data();
                     const double* y = aa_density.column(bra_column).data();
                     double* out = ket.column(ket_column).data();
                     for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * y[j];
                   });
}

void BRAFINKCL(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int L, int products,
               ConstMatrixView in, ConstMatrixView density, MatrixView bra, bool add) {
  const std::size_t nb = in.rows(), Ds = static_cast<std::size_t>(products);
  const std::size_t H1 = static_cast<std::size_t>(RmTable::components_for(L)) + 1;
  if (!add)
    for (std::size_t c = 0; c < bra.columns(); ++c) std::fill_n(bra.column(c).data(), nb, 0.0);
  std::size_t bra_column = 0;
  for (std::size_t a = 0; a < bra_terms.size(); ++a)
    for (int c = 0; c < hermite_component_count(bra_terms[a].t); ++c, ++bra_column) {
      const int g = pairing.bra_offset(bra_terms[a].t) + c;
      double* out = bra.column(bra_column).data();
      for (int k = 0; k < pairing.ket_count(); ++k) {
        const auto t = static_cast<std::size_t>(pairing.combined(g, k)) + 1;
        for (std::size_t d = 0; d < Ds; ++d) {
          const double* x = in.column(d + Ds * (t + H1 * a)).data();
          const double* y = density.column(d + Ds * static_cast<std::size_t>(k)).data();
          for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * y[j];
        }
      }
    }
}

void UKPDUMP(std::span<const int> index, int copies, ConstMatrixView x, MatrixView out) {
  const std::size_t K = x.rows();
  for (std::size_t q = 0; q < static_cast<std::size_t>(copies); ++q)
    for (std::size_t u = 0; u < K; ++u)
      for (std::size_t j = 0; j < index.size(); ++j)
        out(j, q + static_cast<std::size_t>(copies) * u) = x(u, static_cast<std::size_t>(index[j]));
}

}  // namespace torvex
