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
  partners_.clear();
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
  partners_.push_back({a.data(), t_stride, q_stride, functions, feeds ? y.data() : nullptr,
                       y.leading_dimension(), fed ? o.data() : nullptr, o.leading_dimension()});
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

/// The points g .. g + 4 vectors - 1 of one partner's terms for the columns m0 .. m0 + cols - 1
/// of T: `sum` += A Y_P when the partner feeds T, O_P += A^T Y_T when T feeds it.
template <std::size_t cols, std::size_t vectors, bool feeds, bool fed>
[[gnu::always_inline]] inline void partner_points(const ExchangePartner& p,
                                                  const Lanes (&y_block)[cols][vectors],
                                                  Lanes (&sum)[cols][vectors], std::size_t m0,
                                                  std::size_t g) {
  const double* a = p.a + m0 * p.t_stride + g;
  for (std::size_t q = 0; q < p.functions; ++q, a += p.q_stride) {
    Lanes y[vectors], into_partner[vectors] = {};
    if constexpr (feeds)
      for (std::size_t v = 0; v < vectors; ++v) y[v] = load(p.y + q * p.y_stride + g + v * lanes);
    for (std::size_t m = 0; m < cols; ++m)
      for (std::size_t v = 0; v < vectors; ++v) {
        const Lanes av = load(a + m * p.t_stride + v * lanes);
        if constexpr (feeds) sum[m][v] += av * y[v];
        if constexpr (fed) into_partner[v] += av * y_block[m][v];
      }
    if constexpr (fed)
      for (std::size_t v = 0; v < vectors; ++v)
        grid::detail::combine_lanes<grid::Update::add>(p.o + q * p.o_stride + g + v * lanes, into_partner[v]);
  }
}

/// The points g .. g + 4 vectors - 1 of a row for the columns m0 .. m0 + cols - 1 of T.
template <std::size_t cols, std::size_t vectors, bool feeds_block, bool feeds_partners>
[[gnu::always_inline]] inline void row_points(MatrixView o, ConstMatrixView y,
                                              std::span<const ExchangePartner> partners, std::size_t m0,
                                              std::size_t g) {
  Lanes y_block[cols][vectors], sum[cols][vectors] = {};
  if constexpr (feeds_partners)
    for (std::size_t m = 0; m < cols; ++m)
      for (std::size_t v = 0; v < vectors; ++v)
        y_block[m][v] = load(y.data() + (m0 + m) * y.leading_dimension() + g + v * lanes);
  for (const ExchangePartner& p : partners) {
    const bool feeds = feeds_block && p.y != nullptr, fed = feeds_partners && p.o != nullptr;
    if (feeds && fed)
      partner_points<cols, vectors, true, true>(p, y_block, sum, m0, g);
    else if (feeds)
      partner_points<cols, vectors, true, false>(p, y_block, sum, m0, g);
    else if (fed)
      partner_points<cols, vectors, false, true>(p, y_block, sum, m0, g);
  }
  if constexpr (feeds_block)
    for (std::size_t m = 0; m < cols; ++m)
      for (std::size_t v = 0; v < vectors; ++v)
        grid::detail::combine_lanes<grid::Update::add>(
            o.data() + (m0 + m) * o.leading_dimension() + g + v * lanes, sum[m][v]);
}

/// The points beyond the last whole step, one at a time.
void row_remainder(MatrixView o, ConstMatrixView y, const ExchangeRow& row, std::size_t g) {
  for (std::size_t m = 0; m < row.width(); ++m) {
    double sum = 0.0;
    for (const ExchangePartner& p : row.partners())
      for (std::size_t q = 0; q < p.functions; ++q) {
        const double a = p.a[m * p.t_stride + q * p.q_stride + g];
        if (p.y != nullptr) sum += a * p.y[q * p.y_stride + g];
        if (p.o != nullptr) p.o[q * p.o_stride + g] += a * y(g, m);
      }
    if (row.feeds_block()) o(g, m) += sum;
  }
}

/// The columns m0 .. m0 + cols - 1 of T at every point.
template <std::size_t cols, bool feeds_block, bool feeds_partners>
void row_columns(MatrixView o, ConstMatrixView y, std::span<const ExchangePartner> partners, std::size_t m0,
                 std::size_t n) {
  // Eight points a step: a line of each column, which the step reads whole.
  constexpr std::size_t vectors = 2;
  std::size_t g = 0;
  for (; g + vectors * lanes <= n; g += vectors * lanes)
    row_points<cols, vectors, feeds_block, feeds_partners>(o, y, partners, m0, g);
  for (; g + lanes <= n; g += lanes) row_points<cols, 1, feeds_block, feeds_partners>(o, y, partners, m0, g);
}

template <bool feeds_block, bool feeds_partners>
void take_row(MatrixView o, ConstMatrixView y, const ExchangeRow& row, std::size_t n) {
  // As many of T's columns at once as the registers hold the sums of (and the values, when T
  // feeds its partners), beside a partner's y, its sum and one value of A; T split evenly.
  constexpr std::size_t widest = feeds_block && feeds_partners ? 3 : 6;
  const std::size_t chunks = (row.width() + widest - 1) / widest;
  const std::size_t size = (row.width() + chunks - 1) / chunks;
  for (std::size_t m0 = 0; m0 < row.width(); m0 += size)
    grid::with_size<1, 2, 3, 4, 5, 6>(std::min(size, row.width() - m0), [&](auto cols) {
      if constexpr (cols() != grid::any_size)
        row_columns<cols(), feeds_block, feeds_partners>(o, y, row.partners(), m0, n);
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
  for (std::size_t g = n - n % lanes; g < n; ++g) row_remainder(o, y, row, g);
}

}  // namespace torvex
