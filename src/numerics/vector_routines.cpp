#include "numerics/vector_routines.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "numerics/blas.hpp"

#include "numerics/single_precision.hpp"
#include "runtime/fatal.hpp"
#include "runtime/timer.hpp"

namespace torvex {

namespace {

constexpr double tiny = widened(1.0e-17f);      // an overlap or element taken as 0
constexpr double vanished = widened(1.0e-12f);  // squared norm of a lost column

double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

void axpy(double alpha, std::span<const double> x, std::span<double> y) {
  for (std::size_t k = 0; k < x.size(); ++k) y[k] += alpha * x[k];
}

}  // namespace

void DINC(ConstMatrixView A, int ioff, int joff, MatrixView B) {
  for (std::size_t k = 0; k < B.columns(); ++k)
    for (std::size_t i = 0; i < B.rows(); ++i) B(i, k) = A(ioff + i, joff + k);
}

void SCHMIDT(MatrixView C, int j, int k1, int k2) {
  for (int i = k1; i <= k2; ++i) {
    const double d = dot(C.column(i), C.column(j));
    axpy(-d, C.column(i), C.column(j));
  }
}

void NORMAL(std::span<double> v) {
  const double r = std::sqrt(dot(v, v));
  if (r == 0.0) fatal(" Can't normalize vector, subroutine normal ");
  const double f = 1.0 / r;
  for (double& x : v) x *= f;
}

std::array<double, 3> VPROD(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void VZERO(std::span<double> a) {
  for (double& x : a) x = 0.0;
}

void MZERO(MatrixView A, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) A(i, j) = 0.0;
}

namespace {

// The largest overlap ORTHD meets, with the first place (column, pass, column projected) where it
// was met in column order, so that the blocked sweep reports what the column-by-column one would.
struct LargestOverlap {
  double value = 0.0;
  int i = -1, j = -1, pass = 0;  // 0-based; none met yet

  void meet(double d, int i_met, int j_met, int pass_met) {
    const bool larger = std::fabs(d) > std::fabs(value);
    const bool earlier = std::fabs(d) == std::fabs(value) && value != 0.0 &&
                         std::tie(j_met, pass_met, i_met) < std::tie(j, pass, i);
    if (larger || earlier) *this = {d, i_met, j_met, pass_met};
  }
};

[[noreturn]] void cannot_renormalise(int j) {
  GIVEUP();
  out().format("(/,/,5X,\" orthd: vector no. \",I2,\" can't be renormalized\")", j + 1);
  SPLAT();
}

// Projects columns first..last-1 of C, one at a time, out of column j.
void project_out(MatrixView C, int first, int last, int j, int pass, LargestOverlap& largest) {
  const std::span<double> column = C.column(j);
  for (int i = first; i < last; ++i) {
    const double d = dot(C.column(i), column);
    if (std::fabs(d) >= tiny) axpy(-d, C.column(i), column);
    largest.meet(d, i, j, pass);
  }
}

// Normalises column j and sets its elements below 1e-17 to 0; returns the factor applied.
double normalise(MatrixView C, int j) {
  const std::span<double> column = C.column(j);
  const double s = dot(column, column);
  if (s < vanished) cannot_renormalise(j);
  const double f = 1.0 / std::sqrt(s);
  for (double& x : column) {
    x *= f;
    if (std::fabs(x) < tiny) x = 0.0;
  }
  return f;
}

// Columns first..last-1 are final: their projections leave every later column at once, by two
// matrix products (D = P^T R, R -= P D, overlaps below 1e-17 left out).
void project_panel(MatrixView C, int first, int last, LargestOverlap& largest) {
  const int rows = static_cast<int>(C.rows());
  const int m = static_cast<int>(C.columns());
  const int width = last - first, rest = m - last;
  if (rest <= 0 || rows == 0) return;
  const int ld = static_cast<int>(C.leading_dimension());
  const double* panel = &C(0, first);
  double* trailing = &C(0, last);
  std::vector<double> D(static_cast<std::size_t>(width) * rest);
  SGEMM('t', 'n', width, rest, rows, 1.0, panel, ld, trailing, ld, 0.0, D.data(), width);
  for (int c = 0; c < rest; ++c) {
    for (int r = 0; r < width; ++r) {
      double& d = D[r + static_cast<std::size_t>(width) * c];
      largest.meet(d, first + r, last + c, 1);
      if (std::fabs(d) < tiny) d = 0.0;
    }
  }
  SGEMM('n', 'n', rows, rest, width, -1.0, panel, ld, D.data(), width, 1.0, trailing, ld);
}

constexpr int panel_width = 32;

}  // namespace

void ORTHD(MatrixView C, int print_level) {
  TimePair start = TIME1();
  LargestOverlap largest;
  const int m = static_cast<int>(C.columns());
  for (int first = 0; first < m; first += panel_width) {
    const int last = std::min(m, first + panel_width);
    // The columns of the panel were already projected on the columns before it.
    for (int j = first; j < last; ++j) {
      project_out(C, first, j, j, 1, largest);
      if (normalise(C, j) <= 10.0) continue;
      // It kept less than a tenth of its length: once more against every earlier column.
      project_out(C, 0, j, j, 2, largest);
      if (normalise(C, j) > 10.0) cannot_renormalise(j);
    }
    project_panel(C, first, last, largest);
  }
  if (print_level >= 2) {
    out().list(" Largest Off-Diagonal in Orthd ", largest.i + 1, largest.j + 1, largest.value);
    TIME2(start, " -orthd   ");
  }
}

void ORTHE(MatrixView C, MatrixView S) {
  const int no = static_cast<int>(S.columns());
  for (int k = 0; k < no; ++k) {
    const double s = S(k, k);
    if (s == 0.0) fatal(" Orthe: Can't renormalize orbital ", k + 1);
    const double f = 1.0 / std::sqrt(s);
    for (int i = k; i < no; ++i) S(i, k) *= f;
    for (double& x : C.column(k)) x *= f;
    for (int j = k + 1; j < no; ++j) {
      const double d = S(j, k);
      for (int i = j; i < no; ++i) S(i, j) -= d * S(i, k);
      axpy(-d, C.column(k), C.column(j));
    }
  }
}

}  // namespace torvex

namespace torvex {

void TRNSPOZ(MatrixView A, int n) {
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < j; ++i) std::swap(A(i, j), A(j, i));
}

void SYMATRIX(MatrixView a, MatrixView s) {
  const std::size_t n = a.rows();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) s(i, j) = s(j, i) = (a(i, j) + a(j, i)) / 2;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) a(i, j) = s(i, j);
}

void PROCUCV(int offset, int count, MatrixView u, MatrixView v, ConstMatrixView su, ConstMatrixView sv) {
  for (std::size_t j = 0; j < u.columns(); ++j)
    for (std::size_t i = 0; i < u.rows(); ++i) u(i, j) = 0.0;
  for (std::size_t j = 0; j < v.columns(); ++j)
    for (std::size_t i = 0; i < v.rows(); ++i) v(i, j) = 0.0;
  for (int c = 0; c < count; ++c) {
    for (std::size_t j = 0; j < su.columns(); ++j) u(c, j) = su(offset + c, j);
    for (std::size_t j = 0; j < sv.columns(); ++j) v(c, j) = sv(offset + c, j);
  }
}

}  // namespace torvex
