#pragma once

// The transfer of R-integrals over primitive quartets to the Hermite block groups of bra and ket,
// contracted over the primitive pairs of each, in two steps:
//
//   BC(n j; bra term t, ket degree d, component c) = sum_k w_t(n, k) R_(c of degree t + d)(n, j, k)
//   Q(n; ket component a of term u, bra component b of term t)
//       = (-1)^deg(u) sum_j w_u(n, j) BC(n j; t, deg(u), a + b)
//
// with the term weight w = 2^(nb + na + k) a^nb b^na s^k (times an extra factor column when one is
// given), a and b the pair's two factors (the exponents of its first and second shell, or what a
// builder puts in their place) and s = a + b. Batch layout: N shell quartets, J ket and K bra
// primitive pairs; a value over primitive quartets is element (n, j, k) of a matrix with N J rows
// per column block of K (quartet fastest, then ket pair, then bra pair); over bra pairs (n, k) of
// N rows by K columns; over ket pairs (n, j) of N rows by J. BC has N J rows; Q has N rows and a
// column (b P + a) for bra column b and ket row a, P the ket's row count.

#include <array>
#include <span>

#include "numerics/matrix_view.hpp"
#include "two_electron/kernels/contraction.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The powers of a pair's two factors and their sum up to the limits of a term list, over M
/// values (PREP): a^2..a^first, b^2..b^second, s^1..s^sum, each a column of M values.
struct FactorPowers {
  std::span<const double> a;
  std::span<const double> b;
  ConstMatrixView a_powers;    // column c: a^(c + 2)
  ConstMatrixView b_powers;    // column c: b^(c + 2)
  ConstMatrixView sum_powers;  // column c: s^(c + 1)
};

/// Work values that PREP needs for M values and the limits.
std::size_t prep_work_size(std::size_t values, const TermPowerLimits& limits);
/// Forms the powers as chained products into `work`.
FactorPowers PREP(const TermPowerLimits& limits, std::span<const double> a, std::span<const double> b,
                  std::span<double> work);

/// One factor column of a term weight, or none (the extra column is optional).
struct ExtraFactor {
  ConstMatrixView columns;  // M rows; empty when there is no extra factor
  int column = -1;          // the column that multiplies every weight, -1 for none
  bool present() const { return column >= 0; }
};

/// The product of 1..4 factor columns times a scale, over M values: out(i) = scale f1(i) .. fc(i).
template <std::size_t count>
inline void factor_product(double scale, const std::array<const double*, count>& factors,
                           std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    double value = scale;
    for (std::size_t f = 0; f < count; ++f) value *= factors[f][i];
    out[i] = value;
  }
}

// The members by the number of their factors.
inline void ONEFAC(double scale, const double* f1, std::span<double> out) {
  factor_product<1>(scale, {f1}, out);
}
inline void TWOFAC(double scale, const double* f1, const double* f2, std::span<double> out) {
  factor_product<2>(scale, {f1, f2}, out);
}
inline void THRFAC(double scale, const double* f1, const double* f2, const double* f3,
                   std::span<double> out) {
  factor_product<3>(scale, {f1, f2, f3}, out);
}
inline void IVFAC(double scale, const double* f1, const double* f2, const double* f3, const double* f4,
                  std::span<double> out) {
  factor_product<4>(scale, {f1, f2, f3, f4}, out);
}

/// `powers_of_two`: 2^e for e = 1..10 at index e - 1, the power of two of a term weight (the
/// summed powers of a term never exceed 10).
inline constexpr std::array<double, 10> powers_of_two = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

/// Appends the power columns of `term` to `factors` from position `count` on, in the order a^nb,
/// b^na, s^k (none for a power 0); returns the new count.
std::size_t append_term_factors(const TermTuple& term, const FactorPowers& powers,
                                std::array<const double*, 4>& factors, std::size_t count);
/// scale times the product of the first `count` (0..4) factor columns, by factor_product's member
/// of that many factors; the constant scale when there are none.
void scaled_factor_product(double scale, const std::array<const double*, 4>& factors, std::size_t count,
                           std::span<double> out);

/// The weight of `term` over the M values of the powers (COEFS): scale 2^(nb+na+k) [X] a^nb b^na
/// s^k, written to column 0 of `coefficients` and copied to its other columns (one per ket pair
/// in the bra step). A term without powers and without an extra factor has no weight column to
/// form; the callers take the plain sum then.
void COEFS(const TermTuple& term, double scale, const ExtraFactor& extra, const FactorPowers& powers,
           MatrixView coefficients);

/// One step's inputs over primitive quartets: order-0 auxiliary values and R-integrals (N J K rows
/// per column, degrees from 1 as CALCR leaves them).
struct QuartetHermite {
  std::span<const double> f0;
  ConstMatrixView r;
};

/// What the bra step contracts: the bra's terms, the ket degrees for which it forms blocks, the bra
/// factors a, b (N x K) and an optional extra factor.
struct BraStep {
  std::size_t quartets = 0;   // N
  std::size_t bra_pairs = 0;  // K
  std::size_t ket_pairs = 0;  // J
  std::span<const TermTuple> bra_terms;
  std::span<const int> ket_degrees;
  std::span<const double> a;
  std::span<const double> b;
  ExtraFactor extra;
};

/// Columns of BC that the bra step writes: sum over bra terms and ket degrees of C(t + d).
std::size_t bra_block_columns(std::span<const TermTuple> bra_terms, std::span<const int> ket_degrees);
/// Work values of the bra step.
std::size_t rtopqbc_work_size(const BraStep& step);
/// The bra step: BC (N J rows, bra_block_columns columns) from the quartets' Hermite values.
void RTOPQBC(const BraStep& step, const QuartetHermite& hermite, MatrixView bc, std::span<double> work);

/// What the ket step contracts: the bra terms and ket degrees of the bra step, the ket's terms, its
/// factors a, b (N x J) and an optional extra factor.
struct KetStep {
  std::size_t quartets = 0;   // N
  std::size_t ket_pairs = 0;  // J
  std::span<const TermTuple> bra_terms;
  std::span<const int> ket_degrees;
  std::span<const TermTuple> ket_terms;
  std::span<const double> a;
  std::span<const double> b;
  ExtraFactor extra;
};

/// Rows (ket) and columns (bra) of the result Q: the Hermite components of the terms.
std::size_t term_components(std::span<const TermTuple> terms);
/// Work values of the ket step.
std::size_t rtopqkc_work_size(const KetStep& step);
/// Which Hermite index of Q runs fastest after the quartet.
enum class HermiteOrder {
  ket_fastest,  // Q(n, ket component, bra component)
  bra_fastest,  // Q(n, bra component, ket component)
};

/// The ket step: Q (N rows, term_components(bra) x P columns, P = term_components(ket)) from BC,
/// stored (SMEAR) or added (SANDWICH) into Q, in the order `order`.
void RTOPQKC(const KetStep& step, ConstMatrixView bc, Placement placement, MatrixView q,
             std::span<double> work, HermiteOrder order = HermiteOrder::ket_fastest);

/// The sub-block of one term pair: Q(n, row a, column b) (=|+=) IN(n, position of a + b), for the
/// C(deg u) ket components a and the C(deg t) bra components b (SMEAR stores, SANDWICH adds).
/// `q` starts at the term pair's first row and column and has P rows per column.
void SMEAR(int bra_degree, int ket_degree, std::size_t rows_per_column, ConstMatrixView in, MatrixView q);
void SANDWICH(int bra_degree, int ket_degree, std::size_t rows_per_column, ConstMatrixView in, MatrixView q);

/// The single-term bra step of the multipole route: for each term t and ket degree d the next
/// C(t + d) columns of BC are V(., k_t) times the input of degree t + d, over N J rows (no bra
/// contraction; only the degree and the sum power of a term are read). V has one column per power
/// of the sum factor from 0.
void RTOPQBCL(std::span<const TermTuple> terms, std::span<const int> ket_degrees,
              const QuartetHermite& hermite, ConstMatrixView v, MatrixView bc);
/// OUT(., c) = V IN(., c) for every column of IN.
void IRAN(ConstMatrixView in, std::span<const double> v, MatrixView out);

/// Block transpose: OUT(., e, d) = IN(., d, e) for IN of M rows by N1 N2 columns (d fastest).
void TRNSPS(ConstMatrixView in, std::size_t n1, std::size_t n2, MatrixView out);

}  // namespace torvex
