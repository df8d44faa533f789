/*
 * Reduces zero-order values over the aa products into a slab, then uses that slab in two
 * directions. ZEROMCONTRA has to fill the slab first; BRAFIN then contracts it with the bc side's
 * data into bra results, while KETINCB spreads the aa density through it into work increments.
 * BRAFINCLD and BETAK form the same pair of directions for the classical part, with moments in
 * place of the slab and no loop over orders or bc products. The steps agree on one layout: terms
 * in list order, the Hermite components of a term side by side, and the batch entry as the
 * innermost row index. The increments add to what the caller's arrays hold, so the caller has to
 * clear those before the first batch.
 */
#include "two_electron/new_aabc/bra_steps.hpp"

#include <algorithm>
#include <vector>

namespace torvex {

namespace {

// The highest Hermite order a bra term can have (g pairs).
constexpr int max_hermite_order = 14;

}  // namespace

void ZEROMCONTRA(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, int degree,
                 ConstMatrixView zero, MatrixView slab) {
  const std::size_t nb = factors.first.rows(), S = factors.first.columns();
  // The number of orders is not passed in but follows from the width of zero, which must therefore
  // be a whole multiple of S. With 12 columns and S = 4 there are 3 orders. The max keeps the
  // division defined when S is zero.
  const std::size_t orders = zero.columns() / std::max<std::size_t>(S, 1);
  std::vector<double> weight(nb);
  for (std::size_t k = 0; k < bra_terms.size(); ++k) {
    const TermTuple& term = bra_terms[k];
    // The sum over s below accumulates, so the term's columns have to start at zero. Each term
    // owns its own block of columns, so clearing here leaves earlier terms intact.
    for (std::size_t u = 0; u < orders; ++u) std::ranges::fill(slab.column(u + orders * k), 0.0);
    for (std::size_t s = 0; s < S; ++s) {
      // 2^(nb + na + k) a^nb b^na (a + b)^k of the product, the same for every bc product d.
      for (std::size_t j = 0; j < nb; ++j)
        weight[j] = term_weight(term, factors.first(j, s), factors.second(j, s));
      // The weights depend on entry, term and aa product but not on u or d, so one vector serves
      // both loops. It is overwritten for the next s, which is why s has to stay outside them.
      for (std::size_t u = 0; u < orders; ++u) {
        const double* __restrict w = weight.data();
        for (std::size_t d = 0; d < static_cast<std::size_t>(degree); ++d) {
          // The __restrict pointers promise that weight, zero and slab do not overlap; a caller
          // that passed overlapping views would break the sum.
          const double* __restrict in = zero.column(s + S * u).data() + nb * d;
          double* __restrict out = slab.column(u + orders * k).data() + nb * d;
          for (std::size_t j = 0; j < nb; ++j) out[j] += w[j] * in[j];
        }
      }
    }
  }
}

// Walks the columns (k, c) and, for each, sums over orders and bc products into one value per
// entry. Terms with the same t read the same component g of pmr_bra but different slab blocks,
// since the slab is indexed by the term k.
void BRAFIN(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView pmr_bra,
            int lmax, std::span<const OrderRange> ranges, const BatchRows& rows, int K, ConstMatrixView slab,
            MatrixView bra, bool add) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  // The two inputs have different column strides: pmr_bra is laid out for lmax, the slab for this
  // batch's K. With lmax = 4 and K = 2, order 1 of g = 3 is column 1 + 5 * 3 = 16 of pmr_bra,
  // while order 1 of k = 3 is column 1 + 3 * 3 = 10 of the slab.
  const auto orders = static_cast<std::size_t>(lmax) + 1, slab_orders = static_cast<std::size_t>(K) + 1;
  std::size_t column = 0;
  for (std::size_t k = 0; k < bra_terms.size(); ++k)
    for (int c = 0; c < hermite_component_count(bra_terms[k].t); ++c, ++column) {
      const std::span<double> out = bra.column(column).first(nb);
      // Clearing comes before the range test, so a component with an empty range still yields
      // zeros rather than old contents.
      if (!add) std::ranges::fill(out, 0.0);
      const int g = pairing.bra_offset(bra_terms[k].t) + c;
      const OrderRange range = ranges[static_cast<std::size_t>(g)];
      if (range.high < 0) continue;
      // The range is clipped to 0..K because the slab has no column beyond order K; a range of
      // 1..5 with K = 3 runs over 1, 2 and 3.
      for (int u = std::max(range.low, 0); u <= std::min(range.high, K); ++u)
        for (int d = 0; d < rows.products; ++d) {
          // pmr_bra covers the whole sub-list, so its rows start at the batch's offset, whereas
          // the slab is packed by nb. With entries = 10, first_entry = 4, first_product = 2 and d
          // = 1 the start is 4 + 10 * 3 = 34.
          const double* __restrict a =
              pmr_bra.column(static_cast<std::size_t>(u) + orders * static_cast<std::size_t>(g)).data() +
              rows.row(0, d);
          const double* __restrict s = slab.column(static_cast<std::size_t>(u) + slab_orders * k).data() +
                                       nb * static_cast<std::size_t>(d);
          for (std::size_t j = 0; j < nb; ++j) out[j] += a[j] * s[j];
        }
    }
}

// The reverse of BRAFIN: the density of a column multiplies the slab and is added to work at
// component g. Terms of equal t add into the same columns of work, so nothing may be cleared here.
// Orders 0..K are all written, without the per-component ranges that BRAFIN applies.
void KETINCB(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms,
             std::span<const int> order_flags, ConstMatrixView aa_density, int lmax, const BatchRows& rows,
             int K, ConstMatrixView slab, MatrixView work) {
  const auto nb = static_cast<std::size_t>(rows.batch);
  const auto orders = static_cast<std::size_t>(lmax) + 1, slab_orders = static_cast<std::size_t>(K) + 1;
  std::size_t column = 0;
  for (std::size_t k = 0; k < bra_terms.size(); ++k) {
    // A skipped term does not advance column, because the density has no columns for it, but k
    // still counts it for the slab. If the first term is skipped, the second reads slab block 1
    // and density columns from 0 on.
    if (order_flags[static_cast<std::size_t>(bra_terms[k].t)] == 0) continue;
    for (int c = 0; c < hermite_component_count(bra_terms[k].t); ++c, ++column) {
      const int g = pairing.bra_offset(bra_terms[k].t) + c;
      const double* __restrict x = aa_density.column(column).data();
      for (int u = 0; u <= K; ++u)
        for (int d = 0; d < rows.products; ++d) {
          double* __restrict out =
              work.column(static_cast<std::size_t>(u) + orders * static_cast<std::size_t>(g)).data() +
              rows.row(0, d);
          const double* __restrict s = slab.column(static_cast<std::size_t>(u) + slab_orders * k).data() +
                                       nb * static_cast<std::size_t>(d);
          for (std::size_t j = 0; j < nb; ++j) out[j] += x[j] * s[j];
        }
    }
  }
}

void KETINC(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView aa_density,
            int lmax, const BatchRows& rows, int K, ConstMatrixView slab, MatrixView work) {
  // The flags are indexed by a term's t, so the vector needs max_hermite_order + 1 entries to
  // cover orders 0..14; a higher t would read past its end.
  const std::vector<int> every_order(static_cast<std::size_t>(max_hermite_order) + 1, 1);
  KETINCB(pairing, bra_terms, every_order, aa_density, lmax, rows, K, slab, work);
}

void BRAFINCLD(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
               ConstMatrixView classic_bra, const BatchRows& rows, MatrixView bra, bool add) {
  const auto nb = static_cast<std::size_t>(rows.batch), first = static_cast<std::size_t>(rows.first_entry);
  std::size_t column = 0;
  for (const TermTuple& term : bra_terms)
    for (int c = 0; c < hermite_component_count(term.t); ++c, ++column) {
      const auto g = static_cast<std::size_t>(pairing.bra_offset(term.t)) + static_cast<std::size_t>(c);
      const std::span<const double> z = moments.column(static_cast<std::size_t>(term.k));
      const std::span<double> out = bra.column(column);
      for (std::size_t j = 0; j < nb; ++j) {
        const double value = z[j] * classic_bra(first + j, g);
        // Without add the old value is not read, so bra need not be initialised for these rows.
        out[j] = add ? out[j] + value : value;
      }
    }
}

void BETAK(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
           ConstMatrixView aa_density, const BatchRows& rows, MatrixView classic_work) {
  const auto nb = static_cast<std::size_t>(rows.batch), first = static_cast<std::size_t>(rows.first_entry);
  std::size_t column = 0;
  for (const TermTuple& term : bra_terms)
    for (int c = 0; c < hermite_component_count(term.t); ++c, ++column) {
      const auto g = static_cast<std::size_t>(pairing.bra_offset(term.t)) + static_cast<std::size_t>(c);
      const std::span<const double> z = moments.column(static_cast<std::size_t>(term.k));
      const std::span<double> work = classic_work.column(g);
      // classic_work is indexed by the sub-list entry, moments and aa_density by the batch entry.
      // Batches over different entries thus write different rows, while terms that share g add up
      // in one column.
      for (std::size_t j = 0; j < nb; ++j) work[first + j] += z[j] * aa_density(j, column);
    }
}

void BRAFINCL(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
              ConstMatrixView classic_bra, ConstMatrixView aa_density, const BatchRows& rows, MatrixView bra,
              MatrixView classic_work, bool add) {
  BRAFINCLD(pairing, bra_terms, moments, classic_bra, rows, bra, add);
  BETAK(pairing, bra_terms, moments, aa_density, rows, classic_work);
}

void UPAARK(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView aa_density,
            int lmax, const BatchRows& rows, int K, ConstMatrixView slab, MatrixView work) {
  KETINC(pairing, bra_terms, aa_density, lmax, rows, K, slab, work);
}

// Unlike ZEROMCONTRA, the columns of factors stand for bc products here and nothing is summed over
// them: each (j, d) keeps its own row and overwrites out. With nb = 4, entry 1 of product 2 lands
// in row 1 + 4 * 2 = 9.
void UPCKPRIME(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, ConstMatrixView x,
               MatrixView out) {
  const std::size_t nb = factors.first.rows(), Dn = factors.first.columns();
  std::size_t column = 0;
  for (const TermTuple& term : bra_terms)
    for (int c = 0; c < hermite_component_count(term.t); ++c, ++column)
      for (std::size_t d = 0; d < Dn; ++d)
        for (std::size_t j = 0; j < nb; ++j)
          out(j + nb * d, column) =
              x(j, column) * term_weight(term, factors.first(j, d), factors.second(j, d));
}

// The target's shape sets how much is copied, so source needs at least as many rows and columns.
// Going column by column lets the two views differ in their row counts.
void COPYZ(ConstMatrixView source, MatrixView target) {
  for (std::size_t c = 0; c < target.columns(); ++c)
    std::copy_n(source.column(c).data(), target.rows(), target.column(c).data());
}

void ZEROZ(std::span<double> values) {
  std::ranges::fill(values, 0.0);
}

}  // namespace torvex
