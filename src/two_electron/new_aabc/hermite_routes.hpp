#pragma once

// Routes 2 to 4 of the new builders. Each makes, for one batch of nb entries and one aa pair, the
// combined block
//
//   C(j, t, a, b) = sum_(d, s) (2 p_s)^(p_a) q(j, d, b) R_t(j, d, s),     t = 0..H(L),
//
// R_t the Hermite integral of combined index t (0 the order-0 value) of entry j, bc product d and
// aa product s, already scaled by both pair factors; a runs over the bra's one-centre terms
// (l, 0, 0, p_a), b over the ket's two-centre terms with their coefficients q. The routes differ
// only in the order of the three contractions:
//   2  Hermite integrals first, then the aa products, then the bc products;
//   3  Hermite integrals first, then the bc products, then the aa products;
//   4  the aa products first (the route-1 slabs), then Hermite integrals, then the bc products.
// The bra and ket results then follow from C and the other side's density (BRAFIN1A, KETFIN1A).

#include <span>

#include "numerics/matrix_view.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"

namespace torvex {

/// One exact block of a step: zero (nb Dn, S (L + 1)), column s + S u, rows j + nb d, scaled.
struct ExactBlock {
  const RmTable& table;
  ConstMatrixView term_coefficients;  // (N ndeg, TB), rows as BatchRows numbers them
  BatchRows rows;
  ConstMatrixView zero;
  AaProductFactors factors;
  std::span<const TermTuple> bra_terms;
  int L = 0;
};

/// Columns of the combined block: t + (H(L) + 1) (a + TA b).
std::size_t combined_columns(int L, std::size_t bra_terms, std::size_t ket_terms);

/// Adds the block's contribution to C (nb, combined_columns) by route 2, 3 or 4.
void add_combined_block(int route, const ExactBlock& block, MatrixView combined, TrunkArena& arena);

/// bra(j, (a, c)) (+)= sum over the ket columns c' (term b) of C(j, r + 1, a, b) gamma(j, c'),
/// r the combined index of bra component (a, c) and ket component c' (-1 for order 0).
void BRAFIN1A(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int ket_pair_type, int L,
              ConstMatrixView combined, ConstMatrixView bc_density, MatrixView bra, bool add);
/// ket(j, c') (+)= sum over the bra columns (a, c) of C(j, r + 1, a, b) rho_aa(j, (a, c)).
void KETFIN1A(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int ket_pair_type, int L,
              ConstMatrixView combined, ConstMatrixView aa_density, MatrixView ket, bool add);

/// The bra result from a block still indexed by the bc products (BRAFINKCL): bra(j, (a, c)) (+)=
/// sum over the ket columns c' and the Ds products d of in(j, d, r + 1, a) density(j, d, c'), in
/// (nb, Ds (H(L) + 1) TA) with column d + Ds (t + (H + 1) a), density (nb, Ds W) column d + Ds c'.
void BRAFINKCL(const ComponentPairing& pairing, std::span<const TermTuple> bra_terms, int L, int products,
               ConstMatrixView in, ConstMatrixView density, MatrixView bra, bool add);

// The kernels the routes are made of. Rows are (j, d) with the entry fastest (nb Dn) where a
// block still runs over the bc products; the table's and the term coefficients' rows are the
// batch's rows of the sub-list (BatchRows).

/// Order-indexed data of every aa product into Hermite-indexed data (ZEROMPMR): in (nb Dn,
/// S (L + 1)), column s + S m; out (nb Dn, S (H(L) + 1)), column s + S t, t = 0 the order-0 value
/// and t = r + 1 = sum over the orders m >= 1 of the table's coefficient of component r times in.
void ZEROMPMR(const RmTable& table, const BatchRows& rows, int L, ConstMatrixView in, MatrixView out);
/// The same for data already split by bra term (PMRZMCON): in (nb Dn, (L + 1) T), column
/// m + (L + 1) o; out (nb Dn, (H(L) + 1) T), column t + (H + 1) o.
void PMRZMCON(const RmTable& table, const BatchRows& rows, int L, ConstMatrixView in, MatrixView out);
/// The contraction over the bc products with the ket term coefficients q (ZMKSUM; CONTRAUK is the
/// same contraction): out(j, u, first_term + a, o) += sum_d G(j, d, u, a) q(j, d, o); G (nb Dn,
/// orders T) column u + orders a, out (nb, orders TA TB) column u + orders (a + TA o).
void ZMKSUM(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows, std::size_t orders,
            std::size_t first_term, MatrixView out);
void CONTRAUK(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows, std::size_t orders,
              std::size_t first_term, MatrixView out);
/// The contraction over the bc products of data still indexed by the aa products (ZEROMCONTRAK):
/// out(j, s, u, o) += sum_d G(j, d, s, u) q(j, d, o); G (nb Dn, S orders) column s + S u, out (nb,
/// S orders TB) column s + S u + S orders o.
void ZEROMCONTRAK(ConstMatrixView G, ConstMatrixView term_coefficients, const BatchRows& rows,
                  MatrixView out);
/// The contraction over the aa products with the one-centre term weights (ZEROMCONTRAKP):
/// out(j, u, a, o) (+)= sum_s (2 p_s)^(p_a) in(j, s, u, o); in (nb, S orders TB) as ZEROMCONTRAK
/// leaves it, out (nb, orders TA TB) column u + orders (a + TA o); `plus` adds to what out holds.
void ZEROMCONTRAKP(std::span<const TermTuple> bra_terms, const AaProductFactors& factors, std::size_t orders,
                   ConstMatrixView in, MatrixView out, bool plus);

/// Rows of a table by an index list (UKPDUMP): out(j, q, u) = x(u, index(j)) for q = 0..copies-1
/// and u = 0..rows of x - 1; out is (nb, copies x.rows()).
void UKPDUMP(std::span<const int> index, int copies, ConstMatrixView x, MatrixView out);

}  // namespace torvex
