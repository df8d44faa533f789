#pragma once

// Contraction over the primitive pairs of one shell pair, for every element of a batch and every
// component:  OUT(i, c) (=|+=) sum_k w(i, k) IN(i, k, c).
// IN holds NB x K x NCOMP values (element i fastest, then the primitive pair k, then the
// component c), OUT NB x NCOMP; NB is the batch length (quartets times the other pair's primitive
// pairs, or quartets). The weight is a coefficient per element and pair (CONTRA), one per pair
// shared by the batch (CONTRAM), or one scalar (BALIWE). Products are added in increasing k, after
// what OUT holds when adding; the elements are taken a short run at a time, so that their sums
// over the pairs stay in registers and each result is written once.

#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

enum class Placement { store, add };

namespace contraction_detail {

enum class Weight { per_element, per_pair, scalar };

// Elements summed together over the pairs before their result is written: a run short enough
// for its partial sums to stay in registers.
inline constexpr std::size_t element_run = 16;

template <Placement placement, Weight weight>
inline void contract(std::size_t pairs, const double* coefficients, double scalar, ConstMatrixView in,
                     MatrixView out) {
  const std::size_t nb = out.rows();
  if (nb == 0 || pairs == 0) return;
  const auto weight_of = [&](std::size_t k, std::size_t i) {
    if constexpr (weight == Weight::per_element) return coefficients[k * nb + i];
    if constexpr (weight == Weight::per_pair) return coefficients[k];
    return scalar;
  };
  for (std::size_t c = 0; c < out.columns(); ++c) {
    double* __restrict result = out.column(c).data();
    const double* __restrict values = in.column(c * pairs).data();
    std::size_t start = 0;
    // Whole runs: the sums of a run over every pair, then one write.
    for (; start + element_run <= nb; start += element_run) {
      double sum[element_run];
      for (std::size_t i = 0; i < element_run; ++i)
        sum[i] = placement == Placement::store
                     ? weight_of(0, start + i) * values[start + i]
                     : result[start + i] + weight_of(0, start + i) * values[start + i];
      for (std::size_t k = 1; k < pairs; ++k) {
        const double* __restrict column = in.column(c * pairs + k).data() + start;
        for (std::size_t i = 0; i < element_run; ++i) sum[i] += weight_of(k, start + i) * column[i];
      }
      for (std::size_t i = 0; i < element_run; ++i) result[start + i] = sum[i];
    }
    for (std::size_t i = start; i < nb; ++i) {
      double sum = placement == Placement::store ? weight_of(0, i) * values[i]
                                                 : result[i] + weight_of(0, i) * values[i];
      for (std::size_t k = 1; k < pairs; ++k) sum += weight_of(k, i) * in.column(c * pairs + k)[i];
      result[i] = sum;
    }
  }
}

}  // namespace contraction_detail

/// OUT(i, c) = sum_k COEF(i, k) IN(i, k, c); COEF is NB x K.
inline void CONTRA(ConstMatrixView coefficients, ConstMatrixView in, MatrixView out) {
  using namespace contraction_detail;
  contract<Placement::store, Weight::per_element>(coefficients.columns(), coefficients.data(), 0, in, out);
}
/// OUT(i, c) += sum_k COEF(i, k) IN(i, k, c).
inline void CONTRAPLUS(ConstMatrixView coefficients, ConstMatrixView in, MatrixView out) {
  using namespace contraction_detail;
  contract<Placement::add, Weight::per_element>(coefficients.columns(), coefficients.data(), 0, in, out);
}
/// OUT(i, c) = sum_k COEF(k) IN(i, k, c): one coefficient per primitive pair.
inline void CONTRAM(std::span<const double> coefficients, ConstMatrixView in, MatrixView out) {
  using namespace contraction_detail;
  contract<Placement::store, Weight::per_pair>(coefficients.size(), coefficients.data(), 0, in, out);
}
/// OUT(i, c) = sum_k S IN(i, k, c) over K pairs (each term times S).
inline void BALIWE(ConstMatrixView in, std::size_t pairs, double scale, MatrixView out) {
  using namespace contraction_detail;
  contract<Placement::store, Weight::scalar>(pairs, nullptr, scale, in, out);
}
/// OUT(i, c) += sum_k S IN(i, k, c).
inline void BALIWEPLUS(ConstMatrixView in, std::size_t pairs, double scale, MatrixView out) {
  using namespace contraction_detail;
  contract<Placement::add, Weight::scalar>(pairs, nullptr, scale, in, out);
}

}  // namespace torvex
