/*
 * Updates grid column arrays element by element and reduces them to sums or per-point vectors. An
 * update routine passes the shared point loops an Update value, which says whether to store, add
 * or subtract, and a lambda that gives the element for point g and column k. The array written
 * sets the extent there, so the operands must cover its rows and columns. The reductions to a
 * vector go through one contraction helper instead, and nothing is kept between calls.
 */
#include "grid_kernels/column_operations.hpp"

#include <algorithm>
#include <cmath>

#include "grid_kernels/point_loops.hpp"

namespace torvex {

using grid::Update;

void GXBP(MatrixView a, ConstMatrixView b) {
  grid::update_columns<Update::add>(a, [&](std::size_t g, std::size_t k) { return b(g, k); });
}

void GXBM(MatrixView a, ConstMatrixView b) {
  grid::update_columns<Update::subtract>(a, [&](std::size_t g, std::size_t k) { return b(g, k); });
}

void GXBC(MatrixView a, ConstMatrixView b) {
  grid::update_columns<Update::store>(a, [&](std::size_t g, std::size_t k) { return b(g, k); });
}

void GXBZ(MatrixView a) {
  grid::update_columns<Update::store>(a, [](std::size_t, std::size_t) { return 0.0; });
}

// Works in place because each new element depends only on the old value at the same position, so
// no copy is needed.
void GXBCHS(MatrixView a) {
  grid::update_columns<Update::store>(a, [&](std::size_t g, std::size_t k) { return -a(g, k); });
}

void TWOJMK(MatrixView x, std::span<const double> y, ConstMatrixView z) {
  grid::update_columns<Update::add>(x, [&](std::size_t g, std::size_t k) { return 2.0 * y[g] * z(g, k); });
}

namespace {

// sum over the columns, in order, of each column's sum of term(value) over the sampled rows.
template <class Term>
double sum_columns(ConstMatrixView a, std::size_t stride, Term term) {
  // Rounds up so that a last, partial stride still gives its first row: 10 rows at stride 4 give
  // (10 + 3) / 4 = 3 samples, rows 0, 4 and 8. No rows give no samples and a sum of 0.
  const std::size_t rows = (a.rows() + stride - 1) / stride;
  double s = 0.0;
  for (std::size_t k = 0; k < a.columns(); ++k) {
    // Steps by the leading dimension, not the row count, so a view into a larger array sums only
    // its own rows.
    const double* column = a.data() + k * a.leading_dimension();
    s += grid::detail::sum_over(rows, [&](std::size_t t) { return term(column[t * stride]); });
  }
  return s;
}

}  // namespace

double SUMBLK(ConstMatrixView a) {
  return sum_columns(a, 1, [](double value) { return value * value; });
}

double SUMABLK(ConstMatrixView a, int stride) {
  // The clamp comes before the cast: a stride of 0 would divide by zero in the row count, and a
  // negative one would turn into a huge unsigned value.
  return sum_columns(a, static_cast<std::size_t>(std::max(stride, 1)),
                     [](double value) { return std::abs(value); });
}

// An outer product: c is indexed by column and y by point. With c = (2, 3) and y = (1, 10), column
// 0 becomes (2, 20) and column 1 becomes (3, 30).
void GXBOP0(std::span<const double> c, std::span<const double> y, MatrixView a) {
  grid::update_columns<Update::store>(a, [&](std::size_t g, std::size_t k) { return c[k] * y[g]; });
}

void GXBOPM(std::span<const double> c, std::span<const double> y, MatrixView a) {
  grid::update_columns<Update::subtract>(a, [&](std::size_t g, std::size_t k) { return c[k] * y[g]; });
}

// f is multiplied into y before c, a grouping shared with GXBOPMF; regrouping could change the
// last bits of the result.
void GXBOP0F(std::span<const double> c, std::span<const double> y, MatrixView a, double f) {
  grid::update_columns<Update::store>(a, [&](std::size_t g, std::size_t k) { return c[k] * (f * y[g]); });
}

void GXBOPMF(std::span<const double> c, std::span<const double> y, MatrixView a, double f) {
  grid::update_columns<Update::subtract>(a, [&](std::size_t g, std::size_t k) { return c[k] * (f * y[g]); });
}

namespace {

// The contraction with its loop over the shell unrolled for s, p, sp and d shells.
template <Update update, bool scaled>
void contract(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f = 1.0) {
  // The column count of `a` picks the unrolled form, so c needs a value for each of those columns.
  // Other counts run the general loop and are not an error.
  grid::with_size<1, 3, 4, 6>(a.columns(),
                              [&](auto size) { grid::contract_columns<update, scaled, size()>(y, a, c, f); });
}

}  // namespace

void RCBL0(std::span<double> y, ConstMatrixView a, std::span<const double> c) {
  contract<Update::store, false>(y, a, c);
}

void RCBL0F(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f) {
  contract<Update::store, true>(y, a, c, f);
}

void RCBL(std::span<double> y, ConstMatrixView a, std::span<const double> c) {
  contract<Update::add, false>(y, a, c);
}

void RCBLF(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f) {
  contract<Update::add, true>(y, a, c, f);
}

void RGBL(MatrixView out, ConstMatrixView a, std::span<const double> w) {
  grid::update_columns<Update::store>(out, [&](std::size_t g, std::size_t k) { return a(g, k) * w[g]; });
}

}  // namespace torvex
