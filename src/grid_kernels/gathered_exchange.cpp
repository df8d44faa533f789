#include "grid_kernels/gathered_exchange.hpp"

#include <algorithm>
#include <limits>

#include "grid_kernels/point_loops.hpp"

// Lanes cross only always-inlined helpers here (see point_loops.hpp).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace torvex {

void ExchangeRow::clear(std::size_t width) {
  width_ = width;
  points_ = std::numeric_limits<std::size_t>::max();
  feeds_block_ = feeds_partners_ = false;
  terms_.clear();
}

void ExchangeRow::add(ConstMatrixView a, std::size_t t_stride, std::size_t q_stride, ConstMatrixView y,
                      MatrixView o, std::size_t functions) {
  if constexpr (bounds_checked) {
    if (a.columns() != width_ * functions) matrix_index_failure(0, a.columns(), 0, width_ * functions);
    if (y.columns() != 0 && y.columns() != functions) matrix_index_failure(0, y.columns(), 0, functions);
    if (o.columns() != 0 && o.columns() != functions) matrix_index_failure(0, o.columns(), 0, functions);
  }
  const bool feeds = y.columns() > 0, fed = o.columns() > 0;
  if (!feeds && !fed) return;
  points_ = std::min(points_, a.rows());
  feeds_block_ = feeds_block_ || feeds;
  feeds_partners_ = feeds_partners_ || fed;
  for (std::size_t q = 0; q < functions; ++q)
    terms_.push_back({a.data() + q * q_stride, t_stride,
                      feeds ? y.data() + q * y.leading_dimension() : nullptr,
                      fed ? o.data() + q * o.leading_dimension() : nullptr});
}

void ExchangeRow::add_as_first(ConstMatrixView a, ConstMatrixView y, MatrixView o, std::size_t functions) {
  const std::size_t ld = a.leading_dimension();
  add(a, ld, width_ * ld, y, o, functions);
}

void ExchangeRow::add_as_second(ConstMatrixView a, ConstMatrixView y, MatrixView o, std::size_t functions) {
  const std::size_t ld = a.leading_dimension();
  add(a, functions * ld, ld, y, o, functions);
}

namespace {

using grid::detail::Lanes;
using grid::detail::lanes;
using grid::detail::load;

/// The points g .. g + 7 of one term for the columns m0 .. m0 + cols - 1 of T: `sum` += A Y_P
/// when the term feeds T, O_P += A^T Y_T (Y_T at y_block, m0 included) when T feeds it.
template <std::size_t cols, bool feeds, bool fed>
[[gnu::always_inline]] inline void term_points(const ExchangeTerm& term, const double* y_block,
                                               std::size_t y_stride, Lanes (&sum)[cols][2], std::size_t m0,
                                               std::size_t g) {
  constexpr std::size_t vectors = 2;
  const double* a = term.a + m0 * term.t_stride + g;
  Lanes y[vectors], into_partner[vectors] = {};
  if constexpr (feeds)
    for (std::size_t v = 0; v < vectors; ++v) y[v] = load(term.y + g + v * lanes);
  for (std::size_t m = 0; m < cols; ++m)
    for (std::size_t v = 0; v < vectors; ++v) {
      const Lanes av = load(a + m * term.t_stride + v * lanes);
      if constexpr (feeds) sum[m][v] += av * y[v];
      if constexpr (fed) into_partner[v] += av * load(y_block + m * y_stride + g + v * lanes);
    }
  if constexpr (fed)
    for (std::size_t v = 0; v < vectors; ++v)
      grid::detail::combine_lanes<grid::Update::add>(term.o + g + v * lanes, into_partner[v]);
}

template <std::size_t cols, bool feeds_block, bool feeds_partners>
[[gnu::always_inline]] inline void one_term(const ExchangeTerm& term, const double* y_block,
                                            std::size_t y_stride, Lanes (&sum)[cols][2], std::size_t m0,
                                            std::size_t g) {
  const bool feeds = feeds_block && term.y != nullptr, fed = feeds_partners && term.o != nullptr;
  if (feeds && fed)
    term_points<cols, true, true>(term, y_block, y_stride, sum, m0, g);
  else if (feeds)
    term_points<cols, true, false>(term, y_block, y_stride, sum, m0, g);
  else if (fed)
    term_points<cols, false, true>(term, y_block, y_stride, sum, m0, g);
}

/// The points g .. g + 7 of a row for the columns m0 .. m0 + cols - 1 of T. O_T's sums are
/// `sets` independent chains a column, so that the adder's latency does not bound a narrow T.
template <std::size_t cols, std::size_t sets, bool feeds_block, bool feeds_partners>
[[gnu::always_inline]] inline void row_points(MatrixView o, ConstMatrixView y,
                                              std::span<const ExchangeTerm> terms, std::size_t m0,
                                              std::size_t g) {
  constexpr std::size_t vectors = 2;
  Lanes sum[sets][cols][vectors] = {};
  const double* y_block = feeds_partners ? y.data() + m0 * y.leading_dimension() : nullptr;
  const std::size_t y_stride = y.leading_dimension();
  std::size_t k = 0;
  for (; k + sets <= terms.size(); k += sets)
    for (std::size_t s = 0; s < sets; ++s)
      one_term<cols, feeds_block, feeds_partners>(terms[k + s], y_block, y_stride, sum[s], m0, g);
  for (; k < terms.size(); ++k)
    one_term<cols, feeds_block, feeds_partners>(terms[k], y_block, y_stride, sum[0], m0, g);
  if constexpr (feeds_block)
    for (std::size_t m = 0; m < cols; ++m)
      for (std::size_t v = 0; v < vectors; ++v) {
        Lanes total = sum[0][m][v];
        for (std::size_t s = 1; s < sets; ++s) total += sum[s][m][v];
        grid::detail::combine_lanes<grid::Update::add>(
            o.data() + (m0 + m) * o.leading_dimension() + g + v * lanes, total);
      }
}

/// The points beyond the last whole step, one at a time.
void row_remainder(MatrixView o, ConstMatrixView y, const ExchangeRow& row, std::size_t g) {
  for (std::size_t m = 0; m < row.width(); ++m) {
    double sum = 0.0;
    for (const ExchangeTerm& term : row.terms()) {
      const double a = term.a[m * term.t_stride + g];
      if (term.y != nullptr) sum += a * term.y[g];
      if (term.o != nullptr) term.o[g] += a * y(g, m);
    }
    if (row.feeds_block()) o(g, m) += sum;
  }
}

/// The columns m0 .. m0 + cols - 1 of T at every whole step of eight points.
template <std::size_t cols, bool feeds_block, bool feeds_partners>
void row_columns(MatrixView o, ConstMatrixView y, std::span<const ExchangeTerm> terms, std::size_t m0,
                 std::size_t n) {
  // Eight or more chains of O_T's sums where the registers hold them beside a term's y, its sum
  // into O_P and one value of A.
  constexpr std::size_t sets = cols == 1 ? 4 : cols == 2 ? 2 : 1;
  for (std::size_t g = 0; g + 8 <= n; g += 8)
    row_points<cols, sets, feeds_block, feeds_partners>(o, y, terms, m0, g);
}

template <bool feeds_block, bool feeds_partners>
void take_row(MatrixView o, ConstMatrixView y, const ExchangeRow& row, std::size_t n) {
  // As many of T's columns at once as the registers hold the sums of; T split evenly.
  constexpr std::size_t widest = feeds_partners ? 4 : 6;
  const std::size_t chunks = (row.width() + widest - 1) / widest;
  const std::size_t size = (row.width() + chunks - 1) / chunks;
  for (std::size_t m0 = 0; m0 < row.width(); m0 += size)
    grid::with_size<1, 2, 3, 4, 5, 6>(std::min(size, row.width() - m0), [&](auto cols) {
      if constexpr (cols() != grid::any_size)
        row_columns<cols(), feeds_block, feeds_partners>(o, y, row.terms(), m0, n);
    });
}

}  // namespace

void add_exchange_row(MatrixView o, ConstMatrixView y, const ExchangeRow& row) {
  if (row.empty()) return;
  const std::size_t n = row.points();
  if constexpr (bounds_checked) {
    if (row.feeds_block() && (o.columns() != row.width() || o.rows() < n))
      matrix_index_failure(o.rows(), o.columns(), n, row.width());
    if (row.feeds_partners() && (y.columns() != row.width() || y.rows() < n))
      matrix_index_failure(y.rows(), y.columns(), n, row.width());
  }
  if (row.feeds_block() && row.feeds_partners())
    take_row<true, true>(o, y, row, n);
  else if (row.feeds_block())
    take_row<true, false>(o, y, row, n);
  else
    take_row<false, true>(o, y, row, n);
  for (std::size_t g = n / 8 * 8; g < n; ++g) row_remainder(o, y, row, g);
}

}  // namespace torvex
