/*
 * Forms X^T S X and A B, choosing between a loop over the nonzero elements of a sparse factor and
 * dense BLAS. gather_entries makes the choice by counting nonzeros, so the path depends on the
 * values and not only on the shape. On the sparse path S X is built first and then multiplied by
 * X^T, both times over the same gathered entries. two_sided_product skips the test and always goes
 * to BLAS. The row and column counts of the factors must agree, since nothing here compares them.
 */
#include "numerics/congruence.hpp"

#include <algorithm>
#include <cstddef>

#include "numerics/blas.hpp"

namespace torvex {

namespace {

// The nonzero elements of a matrix, column by column: column j holds entries start[j] .. start[j+1]-1.
struct ColumnEntries {
  std::vector<std::size_t> start;
  std::vector<std::size_t> row;
  std::vector<double> value;
};

// The entries of A when at most one element in `sparse_share` is nonzero; none otherwise.
constexpr std::size_t sparse_share = 16;

// Gives up at the first nonzero beyond the limit, so a full matrix costs only a short scan; the
// entries are then incomplete and must not be used. A 100 x 40 matrix has limit 250 and fails on
// its 251st nonzero. Below 16 elements the limit is 0, and only an all-zero matrix passes.
bool gather_entries(ConstMatrixView A, ColumnEntries& entries) {
  const std::size_t limit = A.rows() * A.columns() / sparse_share;
  entries.start.assign(1, 0);
  for (std::size_t j = 0; j < A.columns(); ++j) {
    for (std::size_t i = 0; i < A.rows(); ++i) {
      if (A(i, j) == 0.0) continue;
      if (entries.row.size() == limit) return false;
      entries.row.push_back(i);
      entries.value.push_back(A(i, j));
    }
    // Pushed for empty columns too, so start ends with columns + 1 elements and start[j + 1]
    // exists for the last column.
    entries.start.push_back(entries.row.size());
  }
  return true;
}

int dimension(std::size_t n) {
  return static_cast<int>(n);
}
// S X, n x m with leading dimension n, over the entries of X.
std::vector<double> product_with_entries(ConstMatrixView S, const ColumnEntries& X, std::size_t m) {
  const std::size_t n = S.rows();
  std::vector<double> SX(n * m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    double* column = SX.data() + n * j;
    for (std::size_t e = X.start[j]; e < X.start[j + 1]; ++e) {
      const double x = X.value[e];
      // Walking s[i] down from row 0 relies on the columns of S being contiguous.
      const double* s = &S(0, X.row[e]);
      for (std::size_t i = 0; i < n; ++i) column[i] += s[i] * x;
    }
  }
  return SX;
}

// X^T SX for the first `rows` rows of every column j of the result, over the entries of X.
void transpose_product_with_entries(const ColumnEntries& X, const std::vector<double>& SX, std::size_t n,
                                    std::size_t m, std::vector<double>& P, bool upper) {
  for (std::size_t j = 0; j < m; ++j) {
    const double* column = SX.data() + n * j;
    // With upper set, the rows below the diagonal are not written and keep the zeros that P was
    // created with.
    const std::size_t rows = upper ? j + 1 : m;
    for (std::size_t i = 0; i < rows; ++i) {
      double p = 0.0;
      for (std::size_t e = X.start[i]; e < X.start[i + 1]; ++e) p += X.value[e] * column[X.row[e]];
      P[i + m * j] = p;
    }
  }
}

std::vector<double> congruence(ConstMatrixView S, ConstMatrixView X, bool upper) {
  const std::size_t n = S.rows(), m = X.columns();
  std::vector<double> P(m * m, 0.0);
  if (n == 0 || m == 0) return P;
  ColumnEntries entries;
  if (gather_entries(X, entries)) {
    const std::vector<double> SX = product_with_entries(S, entries, m);
    transpose_product_with_entries(entries, SX, n, m, P, upper);
    return P;
  }
  std::vector<double> SX(n * m);
  SGEMM('n', 'n', dimension(n), dimension(m), dimension(n), 1.0, S.data(), leading(S), X.data(), leading(X),
        0.0, SX.data(), dimension(n));
  if (!upper) {
    SGEMM('t', 'n', dimension(m), dimension(m), dimension(n), 1.0, X.data(), leading(X), SX.data(),
          dimension(n), 0.0, P.data(), dimension(m));
    return P;
  }
  // Column panels: rows 0 .. last-1 of the columns first .. last-1.
  constexpr std::size_t panel = 128;
  // A column panel stops at its own last row, which saves most of the work below the diagonal.
  // With m = 300 the panels are columns 0-127, 128-255 and 256-299, computed over 128, 256 and 300
  // rows.
  for (std::size_t first = 0; first < m; first += panel) {
    const std::size_t last = std::min(m, first + panel);
    SGEMM('t', 'n', dimension(last), dimension(last - first), dimension(n), 1.0, X.data(), leading(X),
          SX.data() + n * first, dimension(n), 0.0, P.data() + m * first, dimension(m));
  }
  // Each panel also fills the part of its diagonal block below the diagonal; clearing it gives the
  // same result as the sparse path.
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t i = j + 1; i < m; ++i) P[i + m * j] = 0.0;
  return P;
}

}  // namespace

std::vector<double> congruence(ConstMatrixView S, ConstMatrixView X) {
  return congruence(S, X, false);
}

std::vector<double> upper_congruence(ConstMatrixView S, ConstMatrixView X) {
  return congruence(S, X, true);
}

void two_sided_product(ConstMatrixView C1, ConstMatrixView W, ConstMatrixView C2, MatrixView T,
                       MatrixView M) {
  const int n = dimension(W.rows());
  const int m1 = dimension(C1.columns()), m2 = dimension(C2.columns());
  // T is overwritten and must hold C1^T W completely before the second product reads it.
  SGEMM('t', 'n', m1, n, n, 1.0, C1.data(), leading(C1), W.data(), leading(W), 0.0, T.data(), leading(T));
  SGEMM('n', 'n', m1, m2, n, 1.0, T.data(), leading(T), C2.data(), leading(C2), 0.0, M.data(), leading(M));
}

void multiply(ConstMatrixView A, ConstMatrixView B, MatrixView C) {
  const std::size_t n = A.rows(), k = A.columns(), m = B.columns();
  if (n == 0 || m == 0) return;
  ColumnEntries entries;
  // With k = 0 the gathering is skipped and entries stays empty; the loop over p then never runs
  // and C becomes all zeros. Only A is tested for sparsity.
  if (k > 0 && !gather_entries(A, entries)) {
    SGEMM('n', 'n', dimension(n), dimension(m), dimension(k), 1.0, A.data(), leading(A), B.data(), leading(B),
          0.0, C.data(), dimension(C.leading_dimension()));
    return;
  }
  for (std::size_t j = 0; j < m; ++j) {
    const std::span<double> column = C.column(j);
    // The products are accumulated into the column, so its old contents must be cleared first.
    std::fill(column.begin(), column.end(), 0.0);
    for (std::size_t p = 0; p < k; ++p) {
      const double b = B(p, j);
      if (b == 0.0) continue;
      for (std::size_t e = entries.start[p]; e < entries.start[p + 1]; ++e)
        column[entries.row[e]] += entries.value[e] * b;
    }
  }
}

}  // namespace torvex
