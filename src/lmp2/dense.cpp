/*
 * Dense matrix helpers on column-major views: products through BLAS, elementwise updates, and
 * gathers and scatters driven by index lists. The lists hold 1-based function numbers, which
 * `position` turns into 0-based indices, while the matrices themselves are indexed from 0. The
 * gathers return a new matrix in list order, and the scatters add a block of that shape back into
 * a larger one. Extents are not compared here, so the caller must pass shapes that fit.
 */
#include "lmp2/dense.hpp"

#include <algorithm>

namespace torvex::lmp2 {

// Copies column by column because the view's leading dimension may exceed its row count; the
// result is packed, with column j at j * rows.
Matrix::Matrix(ConstMatrixView a) : Matrix(static_cast<int>(a.rows()), static_cast<int>(a.columns())) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    std::copy_n(a.column(j).data(), a.rows(), data_.data() + j * a.rows());
}

void gemm(Op ta, Op tb, double alpha, ConstMatrixView a, ConstMatrixView b, double beta, MatrixView c) {
  const int m = static_cast<int>(c.rows());
  const int n = static_cast<int>(c.columns());
  // The summed dimension is taken from op(a) alone; op(b) must have k rows.
  const int k = static_cast<int>(ta == N ? a.columns() : a.rows());
  if (m == 0 || n == 0) return;
  if (k == 0) {  // BLAS would take the empty factor's leading dimension of 1 as illegal
    // An empty sum adds nothing, so only beta * c is left.
    if (beta != 1.0) scale(c, beta);
    return;
  }
  SGEMM(ta == N ? 'n' : 't', tb == N ? 'n' : 't', m, n, k, alpha, a.data(), leading(a), b.data(), leading(b),
        beta, c.data(), leading(c));
}

Matrix product(ConstMatrixView a, Op ta, ConstMatrixView b, Op tb, double alpha) {
  // The shape is that of op(a) op(b): a 3 x 5 with ta transposed and b 3 x 4 as it stands give 5 x
  // 4.
  Matrix c(static_cast<int>(ta == N ? a.rows() : a.columns()),
           static_cast<int>(tb == N ? b.columns() : b.rows()));
  gemm(ta, tb, alpha, a, b, 0.0, c);
  return c;
}

Matrix transposed(ConstMatrixView a) {
  Matrix t(static_cast<int>(a.columns()), static_cast<int>(a.rows()));
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) t(static_cast<int>(j), static_cast<int>(i)) = a(i, j);
  return t;
}

void add(MatrixView a, ConstMatrixView b, double s) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) a(i, j) += s * b(i, j);
}

void scale(MatrixView a, double s) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) a(i, j) *= s;
}

// Needs a square matrix. Only i < j is visited, so each off-diagonal pair is averaged once and the
// diagonal stays.
void symmetrise(MatrixView a) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < j; ++i) {
      // Formed before either write, since both elements enter it: 2 and 4 both become 3.
      const double mean = 0.5 * (a(i, j) + a(j, i));
      a(i, j) = mean;
      a(j, i) = mean;
    }
}

// The elementwise sum, equal to the trace of a(T) b, without forming the product.
double dot(ConstMatrixView a, ConstMatrixView b) {
  double sum = 0.0;
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) sum += a(i, j) * b(i, j);
  return sum;
}

namespace {
std::size_t position(int function) {
  // Function 1 is index 0; a 0 would wrap to a huge unsigned index.
  return static_cast<std::size_t>(function - 1);
}
}  // namespace

Matrix select(ConstMatrixView a, std::span<const int> rows, std::span<const int> columns) {
  Matrix s(static_cast<int>(rows.size()), static_cast<int>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < rows.size(); ++r)
      s(static_cast<int>(r), static_cast<int>(c)) = a(position(rows[r]), position(columns[c]));
  return s;
}

Matrix select_columns(ConstMatrixView a, std::span<const int> columns) {
  Matrix s(static_cast<int>(a.rows()), static_cast<int>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c)
    std::copy_n(a.column(position(columns[c])).data(), a.rows(), s.view().column(c).data());
  return s;
}

Matrix select_rows(ConstMatrixView a, std::span<const int> rows) {
  Matrix s(static_cast<int>(rows.size()), static_cast<int>(a.columns()));
  for (std::size_t c = 0; c < a.columns(); ++c)
    for (std::size_t r = 0; r < rows.size(); ++r)
      s(static_cast<int>(r), static_cast<int>(c)) = a(position(rows[r]), c);
  return s;
}

// The reverse of `select`; a function listed twice receives both contributions.
void add_selected(MatrixView a, std::span<const int> rows, std::span<const int> columns, ConstMatrixView b) {
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < rows.size(); ++r) a(position(rows[r]), position(columns[c])) += b(r, c);
}

void add_rows(MatrixView a, std::span<const int> rows, ConstMatrixView b) {
  for (std::size_t c = 0; c < a.columns(); ++c)
    for (std::size_t r = 0; r < rows.size(); ++r) a(position(rows[r]), c) += b(r, c);
}

std::vector<Run> runs(std::span<const int> list) {
  std::vector<Run> found;
  for (std::size_t m = 0; m < list.size(); ++m) {
    const std::size_t function = position(list[m]);
    // Only a step of exactly +1 extends a run; a gap, repeat or descent starts another. The list 4
    // 5 6 9 10 gives first 3, position 0, length 3, then first 8, position 3, length 2.
    if (!found.empty() && found.back().first + found.back().length == function &&
        found.back().position + found.back().length == m)
      ++found.back().length;
    else
      found.push_back({function, m, 1});
  }
  return found;
}

void add_columns(MatrixView a, std::span<const int> columns, ConstMatrixView b) {
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < a.rows(); ++r) a(r, position(columns[c])) += b(r, c);
}

}  // namespace torvex::lmp2
