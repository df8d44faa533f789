/*
 * Contracts scaled order-indexed integrals over the aa and bc products into one combined block,
 * then folds that block with a density into bra or ket columns. add_combined_block chooses by
 * route the order of the contractions, and its helpers chain the kernels through arena matrices or
 * local vectors. Each route adds to the combined block and none clears it, so its starting
 * contents are the caller's duty. While a block still runs over the bc products its rows are j +
 * nb d; the tables and term coefficients span the sub-list and are read through BatchRows instead.
 */
#include "two_electron/new_aabc/hermite_routes.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace torvex {

namespace {

// (2 p_s)^p of bra term a for every row j of the block.
std::vector<double> bra_weights(const AaProductFactors& factors, const TermTuple& term, std::size_t s) {
  const std::size_t nb = factors.first.rows();
  std::vector<double> w(nb);
  for (std::size_t j = 0; j < nb; ++j) w[j] = term_weight(term, factors.first(j, s), factors.second(j, s));
  return w;
}

// Order-indexed values (rows, orders) of one column set into Hermite-indexed ones (rows, H + 1):
// column 0 the order-0 value, column r + 1 the integral of component r. The marker table skips
// the orders that do not enter.
template <class Order, class Hermite>
void to_hermite(const RmTable& table, const BatchRows& b, int L, const Order& order, const Hermite& hermite) {
  const std::size_t nb = static_cast<std::size_t>(b.batch), Dn = static_cast<std::size_t>(b.products);
  const int H = RmTable::components_for(L);
  // Order 0 has no table coefficient and is copied unchanged. Input and output must be separate
  // storage, since output columns are written while higher orders are still to be read.
  std::copy_n(order(0), nb * Dn, hermite(0));
  for (int r = 0; r < H; ++r) {
    double* out = hermite(r + 1);
    std::fill_n(out, nb * Dn, 0.0);
    // The bound is the smaller of the block's L and the orders the table keeps, so neither the
    // input columns nor the table is read past its end: L = 2 with a table of 4 orders takes m = 1
    // and 2.
    for (int m = 1; m <= std::min(L, table.orders); ++m) {
      const int slot = table.marker(m, r);
      if (slot == 0) continue;
      // The coefficient is looked up by sub-list row, while both data columns are packed for this
      // batch alone; the two row numbers agree only when the batch covers the sub-list in the same
      // order.
      const std::span<const double> coefficient = table.slot_values(r, slot);
      const double* in = order(m);
      for (std::size_t d = 0; d < Dn; ++d)
        for (std::size_t j = 0; j < nb; ++j)
          out[j + nb * d] += coefficient[b.row(static_cast<int>(j), static_cast<int>(d))] * in[j + nb * d];
    }
  }
}

}  // namespace

// The number of aa products is taken from the width of the input, which must therefore hold
// exactly L + 1 orders for each: 12 columns at L = 2 give S = 4, and order 2 of product 1 is
// column 1 + 4 * 2 = 9.
void ZEROMPMR(const RmTable& table, const BatchRows& rows, int L, ConstMatrixView in, MatrixView out) {
  const std::size_t S = in.columns() / (static_cast<std::size_t>(L) + 1);
  for (std::size_t s = 0; s < S; ++s)
    to_hermite(
        table, rows, L, [&](int m) { return in.column(s + S * static_cast<std::size_t>(m)).data(); },
        [&](int t) { return out.column(s + S * static_cast<std::size_t>(t)).data(); });
}

// The order runs fastest here, so each set is a run of adjacent columns: at L = 2, set 1 reads
// columns 3, 4 and 5. This is the layout that the slabs of route 4 have.
void PMRZMCON(const RmTable& table, const BatchRows& rows, int L, ConstMatrixView in, MatrixView out) {
  const std::size_t L1 = static_cast<std::size_t>(L) + 1, T = in.columns() / L1;
  const std::size_t H1 = static_cast<std::size_t>(RmTable::components_for(L)) + 1;
  for (std::size_t o = 0; o < T; ++o)
    to_hermite(
        table, rows, L, [&](int m) { return in.column(static_cast<std::size_t>(m) + L1 * o).data(); },
        [&](int t) { return out.column(static_cast<std::size_t>(t) + H1 * o).data(); });
}

void ZMKSUM(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows, std::size_t orders,
            std::size_t first_term, MatrixView out) {
  const std::size_t nb = static_cast<std::size_t>(rows.batch), Dn = static_cast<std::size_t>(rows.products);
  // The bra terms present in G and those that out has room for are counted apart, so that a caller
  // can pass one term at a time and place it with first_term. With 4 orders and 3 ket terms, an
  // out of 48 columns gives TA = 4.
  const std::size_t TB = term_coefficients.columns(), terms = G.columns() / orders;
  const std::size_t TA = out.columns() / (orders * TB);
  for (std::size_t o = 0; o < TB; ++o)
    for (std::size_t a = 0; a < terms; ++a)
      for (std::size_t u = 0; u < orders; ++u) {
        // With orders = 4 and TA = 2, index u = 2 of bra term 1 and ket term 1 goes to column 2 +
        // 4 * (1 + 2 * 1) = 14.
        double* __restrict c = out.column(u + orders * (first_term + a + TA * o)).data();
        const double* __restrict g = G.column(u + orders * a).data();
        for (std::size_t d = 0; d < Dn; ++d)
          for (std::size_t j = 0; j < nb; ++j)
            c[j] += g[j + nb * d] * term_coefficients(rows.row(static_cast<int>(j), static_cast<int>(d)), o);
      }
}

// Accumulates into out exactly as ZMKSUM does, so the same starting contents are needed.
void CONTRAUK(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows, std::size_t orders,
              std::size_t first_term, MatrixView out) {
  ZMKSUM(G, term_coefficients, rows, orders, first_term, out);
}

void ZEROMCONTRAK(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows,
                  MatrixView out) {
  const std::size_t nb = static_cast<std::size_t>(rows.batch), Dn = static_cast<std::size_t>(rows.products);
  // The coefficient depends on neither the aa product nor the order, so the pair (s, u) is carried
  // through as one flat column index. The output is added to, and a fresh result needs a zeroed
  // out.
  const std::size_t TB = term_coefficients.columns(), columns = G.columns();
  for (std::size_t o = 0; o < TB; ++o)
    for (std::size_t column = 0; column < columns; ++column) {
      double* __restrict x = out.column(column + columns * o).data();
      const double* __restrict g = G.column(column).data();
      for (std::size_t d = 0; d < Dn; ++d)
        for (std::size_t j = 0; j < nb; ++j)
          x[j] += g[j + nb * d] * term_coefficients(rows.row(static_cast<int>(j), static_cast<int>(d)), o);
    }
}

void ZEROMCONTRAKP(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, std::size_t orders,
                   ConstMatrixView in, MatrixView out, bool plus) {
  const std::size_t nb = factors.first.rows(), S = factors.first.columns(), TA = bra_terms.size();
  const std::size_t TB = in.columns() / (S * orders);
  for (std::size_t a = 0; a < TA; ++a) {
    std::vector<std::vector<double>> weights;
    // The weights depend only on the bra term and the aa product, so they are made once per term
    // and reused for every ket term and order below.
    for (std::size_t s = 0; s < S; ++s) weights.push_back(bra_weights(factors, bra_terms[a], s));
    for (std::size_t o = 0; o < TB; ++o)
      for (std::size_t u = 0; u < orders; ++u) {
        double* __restrict c = out.column(u + orders * (a + TA * o)).data();
        // Without plus each column is cleared just before its own sum. Route 3 passes plus as
        // true, because the combined block may already hold the contributions of other blocks.
        if (!plus) std::fill_n(c, nb, 0.0);
        for (std::size_t s = 0; s < S; ++s) {
          const double* __restrict x = in.column(s + S * (u + orders * o)).data();
          const double* __restrict w = weights[s].data();
          for (std::size_t j = 0; j < nb; ++j) c[j] += w[j] * x[j];
        }
      }
  }
}

std::size_t combined_columns(int L, std::size_t bra_terms, std::size_t ket_terms) {
  // The added one is the column of the order-0 value. If H(L) is 9, then 2 bra terms and 3 ket
  // terms take 10 * 2 * 3 = 60 columns.
  return static_cast<std::size_t>(RmTable::components_for(L) + 1) * bra_terms * ket_terms;
}

namespace {

/// The sizes of one exact block's combined contraction and the combined block C it adds into.
struct CombinedTarget {
  // Held by reference, so the block has to outlive this object; add_combined_block keeps both
  // within one call.
  const ExactBlock& b;
  MatrixView combined;
  int H;
  std::size_t H1, L1, nb, Dn, S, TA, TB, rows;

  // Members are initialised in the order of their declaration: H1 reads H, and rows reads nb and
  // Dn, so those must stay declared first.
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
};

/// Route 4: the route-1 slabs, then Hermite integrals per bra term, then the bc products.
void add_by_slabs(const CombinedTarget& c, TrunkArena& arena) {
  const ExactBlock& b = c.b;
  const MatrixView slab = arena.take_matrix(c.rows, c.L1 * c.TA);
  ZEROMCONTRA(b.bra_terms, b.factors, b.rows.products, b.zero, slab);
  // One buffer serves all bra terms in turn. PMRZMCON overwrites each of its columns, so nothing
  // of the previous term reaches the next.
  const MatrixView hermite = arena.take_matrix(c.rows, c.H1);
  for (std::size_t a = 0; a < c.TA; ++a) {
    PMRZMCON(b.table, b.rows, b.L, slab.block(0, c.L1 * a, c.rows, c.L1), hermite);
    // The buffer holds a single bra term, and passing a as the first term puts it in that term's
    // columns of the combined block.
    ZMKSUM(hermite, b.term_coefficients, b.rows, c.H1, a, c.combined);
  }
}

/// Routes 2 and 3 start from the Hermite integrals of every aa product, column s + S t.
MatrixView aa_product_hermite(const CombinedTarget& c, TrunkArena& arena) {
  // The matrix is arena storage taken under the caller's scope, so it must not be kept beyond
  // add_combined_block.
  const MatrixView hermite = arena.take_matrix(c.rows, c.S * c.H1);
  ZEROMPMR(c.b.table, c.b.rows, c.b.L, c.b.zero, hermite);
  return hermite;
}

/// Route 2: the aa products first, then the bc products.
void add_aa_products_first(const CombinedTarget& c, ConstMatrixView hermite) {
  std::vector<double> g(c.rows * c.H1 * c.TA);
  const MatrixView G(g.data(), c.rows, c.H1 * c.TA);
  // The Hermite index takes the place that the order has in route 4, so the same contraction over
  // the aa products serves both, with H1 columns per bra term instead of L + 1.
  ZEROMCONTRA(c.b.bra_terms, c.b.factors, c.b.rows.products, hermite, G);
  ZMKSUM(G, c.b.term_coefficients, c.b.rows, c.H1, 0, c.combined);
}

/// Route 3: the bc products first, then the aa products.
void add_bc_products_first(const CombinedTarget& c, ConstMatrixView hermite) {
  // The zero fill is required because ZEROMCONTRAK only adds. Summing the bc products first leaves
  // nb rows instead of nb Dn for the contraction over the aa products.
  std::vector<double> x(c.nb * c.S * c.H1 * c.TB, 0.0);
  const MatrixView X(x.data(), c.nb, c.S * c.H1 * c.TB);
  ZEROMCONTRAK(hermite, c.b.term_coefficients, c.b.rows, X);
  ZEROMCONTRAKP(c.b.bra_terms, c.b.factors, c.H1, X, c.combined, true);
}

}  // namespace

void add_combined_block(int route, const ExactBlock& b, MatrixView combined, TrunkArena& arena) {
  // Opened before any scratch is taken, so that it covers every route, including the early return
  // of route 4.
  const TrunkArena::Scope scope(arena);
  const CombinedTarget target(b, combined);
  if (route == 4) {
    add_by_slabs(target, arena);
    return;
  }
  const MatrixView hermite = aa_product_hermite(target, arena);
  // Any route other than 2 and 4 is run with the bc products first.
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
      // The offset depends only on the order t of the term, so two bra terms of equal t share
      // their components g and are told apart by a in the column index.
      const int g = pairing.bra_offset(bra_terms[a].t) + c;
      std::size_t ket_column = 0;
      for (std::size_t o = 0; o < ket_terms.size(); ++o)
        for (int c2 = 0; c2 < hermite_component_count(ket_terms[o].t); ++c2, ++ket_column) {
          // The pairing gives -1 for order 0, which the added one moves to column 0. With H1 = 10
          // and TA = 2, combined index 4 of bra term 1 and ket term 1 is column 5 + 10 * (1 + 2 *
          // 1) = 35. The running ket column is also the pairing's ket index, so both must list the
          // ket components in the same order.
          const auto t = static_cast<std::size_t>(pairing.combined(g, static_cast<int>(ket_column))) + 1;
          visit(t + H1 * (a + TA * o), bra_column, ket_column);
        }
    }
}

}  // namespace

void BRAFIN1A(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int ket_pair_type, int L,
              ConstMatrixView combined, ConstMatrixView bc_density, MatrixView bra, bool add) {
  const std::size_t nb = combined.rows();
  // All columns of bra are cleared, but only over the nb rows of this batch.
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
  // Only the columns that the pairing counts are cleared; any further columns of ket keep their
  // contents.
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
          // The input has no ket term index, so the sum over the bc products is done here together
          // with the one over the ket columns. With Ds = 3 and H1 = 4, product 1 of t = 2 and bra
          // term 1 is column 1 + 3 * (2 + 4 * 1) = 19.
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
