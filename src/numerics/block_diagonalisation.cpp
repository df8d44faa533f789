/*
 * Diagonalises symmetric matrices, whole or split into blocks by row labels, and can bring
 * degenerate eigenvectors into a reproducible order. ZDIABLK supplies work space to DIABLK, which
 * decouples the labels, gathers each block, solves it and returns to the caller's row order;
 * OSSYEV handles one matrix without labels. Where the convention asks for it, GIGOLO finds runs of
 * near-equal eigenvalues and DAYGLO orders each run, after which ORTHD restores the orthonormality
 * that the elimination disturbs. Columns and eigenvalues are moved together, so e[k] stays paired
 * with column k.
 */
#include "numerics/block_diagonalisation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "numerics/blas.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/sorting.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

namespace {

// The fixed thresholds: single-precision constants widened.
constexpr double degenerate = widened(1.0e-10f);  // neighbouring eigenvalues of one run
// Also the margin within which two magnitudes count as tied in DAYGLO.
constexpr double significant = widened(1.0e-6f);  // an element that counts
constexpr double negligible = widened(1.0e-17f);  // an element or ratio taken as 0

// Blocks from this order on go to the divide-and-conquer solver; smaller ones keep the QR solver,
// whose results they have always had (the two agree to rounding).
constexpr int large_block = 64;

int solve_large(MatrixView a, std::span<double> e) {
  const int n = static_cast<int>(a.columns());
  const int lda = static_cast<int>(a.leading_dimension());
  int info = 0;
  double work_size = 0;
  int iwork_size = 0;
  // This call only asks for the work sizes; a and e are filled by the second one.
  SSYEVD("V", "U", n, a.data(), lda, e.data(), &work_size, -1, &iwork_size, -1, info);
  if (info != 0) return info;
  std::vector<double> work(static_cast<std::size_t>(work_size));
  std::vector<int> iwork(static_cast<std::size_t>(iwork_size));
  SSYEVD("V", "U", n, a.data(), lda, e.data(), work.data(), static_cast<int>(work.size()), iwork.data(),
         static_cast<int>(iwork.size()), info);
  return info;
}

// Overwrites a with eigenvectors and e with ascending eigenvalues, and returns LAPACK's info: 0
// for success, negative for a bad argument, positive for no convergence. work is used only below
// the large-block order and then needs at least 3n - 1 reals.
int solve(MatrixView a, std::span<double> e, std::span<double> work) {
  const int n = static_cast<int>(a.columns());
  if (n >= large_block) return solve_large(a, e);
  const int lda = static_cast<int>(a.leading_dimension());
  const int lwork = static_cast<int>(work.size());
  int info = 0;
  SSYEV("V", "U", n, a.data(), lda, e.data(), work.data(), lwork, info);
  return info;
}

void swap_columns(MatrixView a, std::size_t i, std::size_t j) {
  // All rows of the view are swapped, not just those of the block.
  for (std::size_t r = 0; r < a.rows(); ++r) std::swap(a(r, i), a(r, j));
}

// Column j wins a tie against column b in row r when it is larger in the first later row of the
// block that tells them apart; failing that, after both are given the first-significant-positive
// sign, when it is the positive one in the first row where they have opposite signs.
bool wins_tie(MatrixView a, int j, int b, int r, int p, int m) {
  for (int s = r + 1; s < p + m; ++s) {
    const double x = std::fabs(a(s, j)), y = std::fabs(a(s, b));
    if (std::fabs(x - y) > negligible) return x > y;
  }
  // The signs are changed in the matrix itself, whichever column wins. An eigenvector's sign is
  // arbitrary, so both remain eigenvectors.
  SGN2EVEC(a.block(p, j, m, 1));
  SGN2EVEC(a.block(p, b, m, 1));
  for (int s = p; s < p + m; ++s) {
    const double x = a(s, j), y = a(s, b);
    if (x > negligible && y < -negligible) return true;
    if (y > negligible && x < -negligible) return false;
  }
  fatal(" DayGlo: identical eigenvectors ");
}

}  // namespace

// Orders the `length` vectors from column p + start on. Each row in turn picks the open column
// with the largest magnitude there, moves it to the end of the open range and closes it, so the
// vector chosen by the first row ends up last. Mode 1 also eliminates that row from the columns
// still open. For columns (0.6, 0.8) and (0.8, -0.6), row 0 picks the second; f = 0.75 then turns
// the first into (0, 1.25).
void DAYGLO(int mode, int m, int length, int start, int p, MatrixView a, std::span<double> e, int tie_break) {
  const int c1 = p + start;
  int last = c1 + length - 1;
  double v = 0.0;
  int b = c1;
  for (int r = p; r < p + m; ++r) {
    for (int j = c1; j <= last; ++j) {
      const double x = std::fabs(a(r, j));
      // A later column must lead by more than the margin, so rounding noise cannot change the
      // choice; near ties go to wins_tie only when tie_break is 1.
      if (x > v + significant || (tie_break == 1 && v > significant && std::fabs(x - v) <= significant &&
                                  wins_tie(a, j, b, r, p, m))) {
        v = x;
        b = j;
      }
    }
    // No open vector has weight in this row, so it cannot choose one.
    if (v <= significant) continue;
    if (b != last) {
      swap_columns(a, b, last);
      std::swap(e[b], e[last]);
    }
    if (mode == 1) {
      // Remove row r from the other open vectors; ORTHD restores their orthonormality afterwards.
      for (int j = c1; j < last; ++j) {
        // The divisor's magnitude is v, which the test above keeps larger than the significance
        // threshold.
        const double f = a(r, j) / a(r, last);
        if (std::fabs(f) <= negligible) continue;
        for (std::size_t k = 0; k < a.rows(); ++k) a(k, j) -= f * a(k, last);
        for (int k = p; k < p + m; ++k)
          if (std::fabs(a(k, j)) <= negligible) a(k, j) = 0.0;
      }
    }
    --last;
    v = 0.0;
    b = c1;
    if (last < c1) return;
  }
  // One vector left over is already in place; two or more mean that the rows ran out before the
  // order was settled.
  if (c1 < last) fatal(" DayGlo: could not sort all orbitals ");
}

// Expects e sorted in the stated direction from p on. Only neighbours are compared, so a long run
// may span more than the threshold in total. For e = 1, 1, 2 the first gap gives length 2 and
// start 0, and the second gap sends that run to DAYGLO.
void GIGOLO(int mode, int m, int p, MatrixView a, std::span<double> e, int tie_break, bool descending) {
  if (m <= 1) return;
  int length = 1, start = 0;
  for (int k = 1; k < m; ++k) {
    const double d = descending ? e[p + k - 1] - e[p + k] : e[p + k] - e[p + k - 1];
    if (d <= degenerate) {
      if (++length == 2) start = k - 1;
    } else if (length > 1) {
      DAYGLO(mode, m, length, start, p, a, e, tie_break);
      length = 1;
    }
  }
  // A run that reaches the last eigenvalue has no gap after it to trigger the call in the loop.
  if (length > 1) DAYGLO(mode, m, length, start, p, a, e, tie_break);
}

namespace {

// The blocks of a labelled matrix, in the order their labels first appear.
struct LabelBlocks {
  // The two vectors are parallel: sizes[b] counts the rows that carry labels[b].
  std::vector<std::int32_t> labels;
  std::vector<int> sizes;
};

// Zeroes the coupling between different labels, and inside a diagonal (negative) block.
void separate_blocks(MatrixView matrix, std::span<const std::int32_t> labels) {
  // Only pairs with i < j are visited and both mirror elements are cleared, so the diagonal
  // survives as the eigenvalues of negative blocks.
  const int n = static_cast<int>(labels.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      if (labels[i] != labels[j] || labels[i] < 0) matrix(i, j) = matrix(j, i) = 0.0;
}

LabelBlocks find_blocks(std::span<const std::int32_t> labels, int print_level) {
  LabelBlocks blocks;
  for (std::int32_t label : labels) {
    // Labels need not be adjacent: 1, 2, 2, 1 gives labels {1, 2} with sizes {2, 2}.
    std::size_t b = 0;
    while (b < blocks.labels.size() && blocks.labels[b] != label) ++b;
    if (b == blocks.labels.size()) {
      blocks.labels.push_back(label);
      blocks.sizes.push_back(0);
    }
    ++blocks.sizes[b];
  }
  if (print_level >= 2) {
    out().list(" Number of Block  ", static_cast<int>(blocks.labels.size()));
    out().list(" Label of each Block  ");
    out().format("(16I5)", blocks.labels);
    out().list(" Number of elements in each Block  ");
    out().format("(16I5)", blocks.sizes);
  }
  return blocks;
}

// The row order that gathers the rows of each block together.
std::vector<int> block_order(std::span<const std::int32_t> labels, const LabelBlocks& blocks) {
  // Entry k is the original row that goes to position k. Labels 1, 2, 2, 1 give {0, 3, 1, 2}.
  std::vector<int> permutation;
  const int n = static_cast<int>(labels.size());
  for (std::int32_t label : blocks.labels)
    for (int i = 0; i < n; ++i)
      if (labels[i] == label) permutation.push_back(i);
  return permutation;
}

// Solves each gathered block in place; a diagonal block keeps its diagonal as eigenvalues.
void solve_blocks(MatrixView matrix, std::span<double> e, const LabelBlocks& blocks, bool canonical,
                  const EigenSolverOptions& options, std::span<double> work) {
  // p is the first row and column of the current block.
  int p = 0;
  for (std::size_t b = 0; b < blocks.labels.size(); ++b) {
    const int m = blocks.sizes[b];
    if (blocks.labels[b] >= 0) {
      MatrixView block = matrix.block(p, p, m, m);
      const int info = solve(block, e.subspan(p, m), work);
      if (info > 0) fatal(" diagonalization failed in diablk ", info);
      if (info < 0) fatal(" bad input to ssyev in diablk ", info);
      // GIGOLO takes the whole matrix with the offset p, while the solver and ORTHD see only the
      // block. ORTHD has to come after it, because mode 1 leaves the vectors neither normalised
      // nor orthogonal.
      if (canonical) GIGOLO(1, m, p, matrix, e, options.tie_break);
      ORTHD(block, options.orthonormalisation_print_level);
    } else {
      // The off-diagonal elements are already zero, so a 1 on the diagonal completes the unit
      // eigenvectors. These eigenvalues are not sorted.
      for (int k = p; k < p + m; ++k) {
        e[k] = matrix(k, k);
        matrix(k, k) = 1.0;
      }
    }
    p += m;
  }
}

void print_eigenvectors(MatrixView a, std::span<const double> e, int n) {
  out().list(" Eigenvectors From Zdiablk");
  const auto lda = static_cast<std::ptrdiff_t>(a.leading_dimension());
  for (int j = 0; j < n; ++j) {
    out().format("(2X,I3,1X,F14.9)", j + 1, e[j]);
    out().format("(7F11.8)", std::span<const double>(a.data() + j * lda, a.leading_dimension()));
  }
}

}  // namespace

// The number of labels sets the order n, and only the leading n x n part of a is diagonalised.
void DIABLK(int flag, int order, MatrixView a, std::span<double> e, std::span<const std::int32_t> labels,
            const EigenSolverOptions& options, std::span<double> work) {
  const int n = static_cast<int>(labels.size());
  // Convention 1 forces the canonical treatment and -1 forbids it; for other values flag decides.
  const bool canonical = options.convention == 1 || (options.convention != -1 && flag == 1);
  MatrixView matrix = a.block(0, 0, n, n);
  separate_blocks(matrix, labels);
  const LabelBlocks blocks = find_blocks(labels, options.print_level);
  const std::vector<int> permutation = block_order(labels, blocks);
  // Rows and columns take the same permutation, which keeps the matrix symmetric and its
  // eigenvalues unchanged.
  SORTMATI(0, permutation, matrix);
  SORTMATJ(0, permutation, matrix);
  const auto negate_all = [&] {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) matrix(i, j) = -matrix(i, j);
  };
  // The solver sorts upwards, so solving -A gives descending values within each solved block.
  // Eigenvalues 1 and 3 come back as -3 and -1 and become 3 and 1 once negated; the eigenvectors
  // are the same.
  if (order == -1) negate_all();

  solve_blocks(matrix, e, blocks, canonical, options, work);
  if (order == -1)
    for (int k = 0; k < n; ++k) e[k] = -e[k];
  if (canonical) {
    SGN2EVEC(matrix);
  } else {
    SGNEVEC(matrix);
  }

  // Back to the caller's rows; column i holds the eigenpair that took the block position of row i.
  std::vector<int> inverse(static_cast<std::size_t>(n));
  // The permutation {0, 3, 1, 2} has the inverse {0, 2, 3, 1}: original row 3 is fetched back from
  // position 1.
  for (int k = 0; k < n; ++k) inverse[permutation[k]] = k;
  SORTMATI(0, inverse, matrix);
  SORTMATJ(0, inverse, matrix);
  SORTVEC(0, inverse, e.first(n));

  // Only these orders sort across blocks; otherwise the eigenvalues stay at the positions of their
  // block's rows.
  if (order >= 2 || order <= -2) {
    const std::vector<int> ascending = INDEXX(e.first(n));
    SORTMATJ(order, ascending, matrix);
    SORTVEC(order, ascending, e.first(n));
    // The sort can bring equal eigenvalues of different blocks together, so the runs are ordered
    // again over all n. Mode 2 only reorders columns, so the blocks do not mix and no ORTHD is
    // needed.
    if (canonical) GIGOLO(2, n, 0, matrix, e, options.tie_break, order < 0);
  }
  if (options.print_level >= 2) print_eigenvectors(a, e, n);
}

void ZDIABLK(int flag, int order, MatrixView a, std::span<double> e, std::span<const std::int32_t> labels,
             const EigenSolverOptions& options) {
  const auto lda = static_cast<std::int64_t>(a.leading_dimension());
  // Three reals per row cover the 3n - 1 that SSYEV requires.
  WorkArray<double> work("wk3     ", 3 * lda);
  WorkArray<std::int32_t> block_labels("itmp1   ", lda);
  WorkArray<std::int32_t> block_sizes("itmp2   ", lda);
  WorkArray<std::int32_t> permutation("itmp3   ", 3 * lda);
  DIABLK(flag, order, a, e, labels, options, work.span());
}

// Diagonalises all of a, with eigenvalues ascending; name serves only the error messages.
void OSSYEV(std::string_view name, MatrixView a, std::span<double> e, const EigenSolverOptions& options) {
  const int n = static_cast<int>(a.columns());
  // The lower bound of 1 keeps the work length valid for an empty matrix.
  std::vector<double> work(std::max<std::size_t>(1, 3 * a.leading_dimension()));
  const int info = solve(a, e, work);
  if (info != 0) {
    GIVEUP();
    out().format("(A,A)", info > 0 ? " diagonalization failed in " : " bad input to ossyev in ", name);
    out().format("(A,I4)", " return code = ", info);
    SPLAT();
  }
  // Convention -1 hands back the solver's vectors as they are, even for an empty matrix; the check
  // for no orbitals applies to the other conventions.
  if (options.convention == -1) return;
  if (n <= 0) {
    GIVEUP();
    out().format("(A,A)", " Gigolo: called for no orbitals ", "");
    out().format("(A,A)", " from ", name);
    SPLAT();
  }
  GIGOLO(1, n, 0, a, e, options.tie_break);
  ORTHD(a, options.orthonormalisation_print_level);
}

}  // namespace torvex
