#pragma once

// Contraction over the primitive pairs of one shell pair, for every element of a batch and every
// component:  OUT(i, c) (=|+=) sum_k w(i, k) IN(i, k, c).
// IN holds NB x K x NCOMP values (element i fastest, then the primitive pair k, then the
// component c), OUT NB x NCOMP; NB is the batch length (quartets times the other pair's primitive
// pairs, or quartets). The weight is a coefficient per element and pair (CONTRA), one per pair
// shared by the batch (CONTRAM), or one scalar (BALIWE). Products are added in increasing k, after
// what OUT holds when adding; the batch index is innermost, so every pass streams through
// contiguous runs of NB values.

#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

enum class Placement { store, add };

namespace contraction_detail {

enum class Weight { per_element, per_pair, scalar };

template <Placement placement, Weight weight>
inline void contract(std::size_t pairs, const double* coefficients, double scalar, ConstMatrixView in,
                     MatrixView out) {
  const std::size_t nb = out.rows();
  if (nb == 0 || pairs == 0) return;
  for (std::size_t c = 0; c < out.columns(); ++c) {
    double* __restrict result = out.column(c).data();
    for (std::size_t k = 0; k < pairs; ++k) {
      const double* __restrict values = in.column(c * pairs + k).data();
      const double* __restrict w = weight == Weight::per_element ? coefficients + k * nb : nullptr;
      const double wk = weight == Weight::per_pair ? coefficients[k] : scalar;
      const bool first = k == 0 && placement == Placement::store;
      for (std::size_t i = 0; i < nb; ++i) {
        const double term = (weight == Weight::per_element ? w[i] : wk) * values[i];
        result[i] = first ? term : result[i] + term;
      }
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
