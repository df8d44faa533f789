#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

// The exchange intermediates of one atom pair, a row of block pairs at a time. For a block T
// (width functions t) and its partner blocks P of the other atom (functions q), the pair's
// potential integrals A(g; t, q) feed both sides:
//   O_T(g, t) += sum_P sum_q A(g; t, q) Y_P(g, q)   (KOPI or KOPJ with T written),
//   O_P(g, q) += sum_t A(g; t, q) Y_T(g, t)         (the same with P written).
// A row takes every partner of T in one pass over the points: the sums of O_T in registers over
// all the partners, Y_T beside them, and each value of A loaded once for both sides, instead of
// two calls a block pair that each read A and read and write their O.
namespace torvex {

/// One function q of a partner block P of a row: A(g; t, q) at a + t t_stride; Y_P(g, q) at y
/// when P feeds T, else null; O_P(g, q) at o when T feeds P, else null. Every pointer is at the
/// block's first point.
struct ExchangeTerm {
  const double* a;
  std::size_t t_stride;
  const double* y;
  double* o;
};

/// The partners of one block T. Holds pointers into the columns it is given: they must stay as
/// they are until the row is taken.
class ExchangeRow {
 public:
  /// No partners, for a block T of `width` functions.
  void clear(std::size_t width);

  /// A partner whose pair with T has T as its first block: A has width x P pair columns
  /// (column t + width q). `y`: P's products when P feeds T, else none (no columns); `o`: P's
  /// intermediates when T feeds P, else none.
  void add_as_first(ConstMatrixView a, ConstMatrixView y, MatrixView o, std::size_t functions);
  /// A partner whose pair with T has T as its second block: A has P x width pair columns
  /// (column q + P t); `y` and `o` as in add_as_first.
  void add_as_second(ConstMatrixView a, ConstMatrixView y, MatrixView o, std::size_t functions);

  std::size_t width() const { return width_; }
  /// The points of the row: the fewest rows of its partners' A.
  std::size_t points() const { return points_; }
  bool empty() const { return terms_.empty(); }
  /// Some partner feeds T, some partner is fed by T.
  bool feeds_block() const { return feeds_block_; }
  bool feeds_partners() const { return feeds_partners_; }
  /// One term per function of each partner, in the order of the partners.
  std::span<const ExchangeTerm> terms() const { return terms_; }

 private:
  void add(ConstMatrixView a, std::size_t t_stride, std::size_t q_stride, ConstMatrixView y, MatrixView o,
           std::size_t functions);

  std::size_t width_ = 1, points_ = 0;
  bool feeds_block_ = false, feeds_partners_ = false;
  std::vector<ExchangeTerm> terms_;
};

/// Both sides of a row over its points: O_T += its partners' terms when some
/// partner feeds it (O_T untouched otherwise), and every partner's O_P += its terms from Y_T.
/// `y` (Y_T) is read only when T feeds a partner. Eight points a step; O_T's sums run over the
/// terms in up to four interleaved sets (terms k, k + sets, ...), which are then added in order
/// and to O_T; each O_P's sum runs over T's functions in order and is then added to O_P.
void add_exchange_row(MatrixView o, ConstMatrixView y, const ExchangeRow& row);

}  // namespace torvex
