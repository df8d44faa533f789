#include "numerics/vector_routines.hpp"

#include <cmath>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/timer.hpp"

namespace torvex {

namespace {

constexpr double tiny = static_cast<double>(1.0e-17f);      // an overlap or element taken as 0
constexpr double vanished = static_cast<double>(1.0e-12f);  // squared norm of a lost column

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

void ORTHD(MatrixView C, int print_level) {
  TimePair start = TIME1();
  double largest = 0.0;
  int largest_i = 0, largest_j = 0;
  const int m = static_cast<int>(C.columns());
  for (int j = 0; j < m; ++j) {
    const std::span<double> column = C.column(j);
    for (int pass = 1;; ++pass) {
      for (int i = 0; i < j; ++i) {
        const double d = dot(C.column(i), column);
        if (std::fabs(d) >= tiny) axpy(-d, C.column(i), column);
        if (std::fabs(d) > std::fabs(largest)) {
          largest = d;
          largest_i = i + 1;
          largest_j = j + 1;
        }
      }
      const double s = dot(column, column);
      if (s < vanished) {
        GIVEUP();
        out().format("(/,/,5X,\" orthd: vector no. \",I2,\" can't be renormalized\")", j + 1);
        SPLAT();
      }
      const double f = 1.0 / std::sqrt(s);
      for (double& x : column) {
        x *= f;
        if (std::fabs(x) < tiny) x = 0.0;
      }
      if (f <= 10.0) break;
      if (pass == 2) {
        GIVEUP();
        out().format("(/,/,5X,\" orthd: vector no. \",I2,\" can't be renormalized\")", j + 1);
        SPLAT();
      }
    }
  }
  if (print_level >= 2) {
    out().list(" Largest Off-Diagonal in Orthd ", largest_i, largest_j, largest);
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
