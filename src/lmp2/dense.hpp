#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "numerics/blas.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex::lmp2 {

// The dense algebra of the LMP2 gradient: an owning column-major matrix and the few products,
// sums and selections that its density builders are made of. Indices are 0-based here; a domain
// list holds 1-based function numbers, as the job's tables do.

/// A rows x columns matrix, column-major, zero on construction.
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int columns)
      : rows_(rows),
        columns_(columns),
        data_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}
  /// A copy of a view's elements.
  explicit Matrix(ConstMatrixView a);

  double& operator()(int i, int j) { return data_[index(i, j)]; }
  double operator()(int i, int j) const { return data_[index(i, j)]; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  double* data() { return data_.data(); }
  const double* data() const { return data_.data(); }
  std::span<double> span() { return data_; }
  std::span<const double> span() const { return data_; }
  MatrixView view() { return {data_.data(), to_size(rows_), to_size(columns_)}; }
  ConstMatrixView view() const { return {data_.data(), to_size(rows_), to_size(columns_)}; }
  operator MatrixView() { return view(); }
  operator ConstMatrixView() const { return view(); }

 private:
  static std::size_t to_size(int n) { return static_cast<std::size_t>(n); }
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(rows_);
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<double> data_;
};

/// A transpose selector of the products: a plain operand or its transpose.
enum class Op { plain, transposed };
inline constexpr Op N = Op::plain;
inline constexpr Op T = Op::transposed;

/// C := alpha op(A) op(B) + beta C (BLAS; an empty inner dimension scales C by beta).
void gemm(Op ta, Op tb, double alpha, ConstMatrixView a, ConstMatrixView b, double beta, MatrixView c);
/// alpha op(A) op(B), a new matrix.
Matrix product(ConstMatrixView a, Op ta, ConstMatrixView b, Op tb, double alpha = 1.0);
/// A B.
inline Matrix product(ConstMatrixView a, ConstMatrixView b) {
  return product(a, N, b, N);
}

/// A^T.
Matrix transposed(ConstMatrixView a);
/// A := A + s B (same shape).
void add(MatrixView a, ConstMatrixView b, double s = 1.0);
/// A := s A.
void scale(MatrixView a, double s);
/// (A + A^T) / 2 in place (square).
void symmetrise(MatrixView a);
/// sum_ij A(i, j) B(i, j).
double dot(ConstMatrixView a, ConstMatrixView b);

/// A[rows, columns]: the rows and columns of the 1-based lists, in list order.
Matrix select(ConstMatrixView a, std::span<const int> rows, std::span<const int> columns);
/// A[:, columns].
Matrix select_columns(ConstMatrixView a, std::span<const int> columns);
/// A[rows, :].
Matrix select_rows(ConstMatrixView a, std::span<const int> rows);
/// A[rows, columns] += B: the scatter that `select` gathers (1-based lists, B of their lengths).
void add_selected(MatrixView a, std::span<const int> rows, std::span<const int> columns, ConstMatrixView b);
/// A[rows, :] += B.
void add_rows(MatrixView a, std::span<const int> rows, ConstMatrixView b);
/// A[:, columns] += B.
void add_columns(MatrixView a, std::span<const int> columns, ConstMatrixView b);

/// A stretch of consecutive functions in a 1-based list: list positions position .. position +
/// length - 1 hold the functions first + 1 .. first + length (first 0-based). A domain made of
/// whole atoms is a few runs, so that loops over its members can run over contiguous memory.
struct Run {
  std::size_t first = 0;
  std::size_t position = 0;
  std::size_t length = 0;
};
/// The runs of a list, in list order.
std::vector<Run> runs(std::span<const int> list);

/// The columns first .. first + count - 1 (0-based) as a view.
inline ConstMatrixView column_block(ConstMatrixView a, int first, int count) {
  return a.block(0, static_cast<std::size_t>(first), a.rows(), static_cast<std::size_t>(count));
}

}  // namespace torvex::lmp2
