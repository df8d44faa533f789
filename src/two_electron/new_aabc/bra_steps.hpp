#pragma once

// The route-1 steps of the new builders for one aa pair and a batch of nb entries. With Z(j, d, s, u)
// the zero-order value of order u of entry j, bc product d and aa product s, already scaled by both
// pair factors, and the bra's one-centre terms (l, 0, 0, p):
//
//   slab(j, d, u, k) = sum_s (2 p_s)^p Z(j, d, s, u)                          (ZEROMCONTRA)
//   bra(j, (k, c))   = sum_(d, u) pmr_bra(j, d, u, g) slab(j, d, u, k)          (BRAFIN)
//   work(j, d, u, g) += rho_aa(j, (k, c)) slab(j, d, u, k)                      (KETINCB)
//
// g = bra_offset(l) + c the bra component of column (k, c). The bra result is the aa side's
// Hermite blocks contracted with the whole bc density; the increments, summed over the aa pairs,
// become the bc side's once the ket-side assembly contracts them with the (r, m) coefficients.

#include <span>

#include "numerics/matrix_view.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The aa products of one aa pair for a batch: p = first + second exponent (nb x S each, the
/// same in every row, or per row).
struct AaProductFactors {
  ConstMatrixView first;   // nb x S
  ConstMatrixView second;  // nb x S
};

/// slab (nb Dn, (K + 1) T), column u + (K + 1) k, from zero (nb Dn, S (K + 1)), column s + S u;
/// rows j + nb d.
void ZEROMCONTRA(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, int degree,
                 ConstMatrixView zero, MatrixView slab);

/// Where the batch sits in the sub-list's per-product arrays: rows (first_entry + j) + N (first_product
/// + d) of pmr_bra.
struct BatchRows {
  int entries = 0;        // N of the sub-list
  int first_entry = 0;    // the batch's first entry in the sub-list
  int batch = 0;          // nb
  int first_product = 0;  // off: the bc products' first slot
  int products = 0;       // Dn
  std::size_t row(int j, int d) const {
    return static_cast<std::size_t>(first_entry + j) +
           static_cast<std::size_t>(entries) * static_cast<std::size_t>(first_product + d);
  }
};

/// bra (nb, pair_hermite_1c_count) from pmr_bra (N ndeg, (Lmax + 1) NA) and the slabs; orders
/// outside a component's range are skipped. Placement::add adds to what bra holds.
void BRAFIN(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView pmr_bra,
            int lmax, std::span<const OrderRange> ranges, const BatchRows& rows, int K, ConstMatrixView slab,
            MatrixView bra, bool add);

/// work (N ndeg, (Lmax + 1) NA) += rho_aa (nb, columns) slab, over the bra terms whose order is
/// flagged; rho_aa's columns count the flagged terms only, as the gather of the aa density lays them.
void KETINCB(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms,
             std::span<const int> order_flags, ConstMatrixView aa_density, int lmax, const BatchRows& rows,
             int K, ConstMatrixView slab, MatrixView work);

/// KETINCB with every order of the bra terms counted (KETINC).
void KETINC(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView aa_density,
            int lmax, const BatchRows& rows, int K, ConstMatrixView slab, MatrixView work);

/// The classical bra result: bra(j, (k, c)) (+)= moment(j, p + 1) classic(entry, g) and
/// classic_work(entry, g) += moment(j, p + 1) rho_aa(j, (k, c)), for the batch's entries.
void BRAFINCL(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
              ConstMatrixView classic_bra, ConstMatrixView aa_density, const BatchRows& rows, MatrixView bra,
              MatrixView classic_work, bool add);
/// Its two halves: the bra result alone (BRAFINCLD), for the derivative's raised and lowered aa
/// terms, and the increments alone (BETAK), for the aa pair's own terms.
void BRAFINCLD(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
               ConstMatrixView classic_bra, const BatchRows& rows, MatrixView bra, bool add);
void BETAK(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView moments,
           ConstMatrixView aa_density, const BatchRows& rows, MatrixView classic_work);

/// KETINC with its arguments as the other builders hand them (UPAARK; library code, nothing calls it).
void UPAARK(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, ConstMatrixView aa_density,
            int lmax, const BatchRows& rows, int K, ConstMatrixView slab, MatrixView work);

/// The aa density spread over the bc products with the one-centre term weights (UPCKPRIME; library
/// code): out(j + nb d, column) = x(j, column) (2 p)^p of the column's bra term, p from the factor
/// planes at (j, d); a term with p = 0 is copied. factors are (nb, Dn), x (nb, h), out (nb Dn, h).
void UPCKPRIME(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, ConstMatrixView x,
               MatrixView out);

/// The first target.rows() rows of every column of source (COPYZ).
void COPYZ(ConstMatrixView source, MatrixView target);
/// Clears an array (ZEROZ).
void ZEROZ(std::span<double> values);

}  // namespace torvex
