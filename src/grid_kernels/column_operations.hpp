#pragma once

#include <span>

#include "numerics/matrix_view.hpp"

// Element-wise operations on grid column arrays (rows: the points of the block, columns: the
// functions of a shell, or one column for a per-point vector): copies and sums of shell blocks,
// sums of squares and of magnitudes, and the products of a shell block with a per-point vector or a
// coefficient vector c (one value per function, the same at every point). A 0 in a name overwrites
// the result, M subtracts, F takes a factor f (last).
namespace torvex {

/// A += B.
void GXBP(MatrixView a, ConstMatrixView b);
/// A -= B.
void GXBM(MatrixView a, ConstMatrixView b);
/// A = B, an exact copy.
void GXBC(MatrixView a, ConstMatrixView b);
/// A = 0.
void GXBZ(MatrixView a);
/// A = -A.
void GXBCHS(MatrixView a);
/// X(g, k) += 2 y(g) Z(g, k).
void TWOJMK(MatrixView x, std::span<const double> y, ConstMatrixView z);
/// sum_k sum_g A(g, k)^2.
double SUMBLK(ConstMatrixView a);
/// sum_k sum of |A(g, k)| over the rows g = 0, stride, 2 stride, ... below npts: a sample of the
/// block's magnitude. A stride below 1 counts as 1.
double SUMABLK(ConstMatrixView a, int stride);
/// A(g, k) = c(k) y(g).
void GXBOP0(std::span<const double> c, std::span<const double> y, MatrixView a);
/// A(g, k) -= c(k) y(g).
void GXBOPM(std::span<const double> c, std::span<const double> y, MatrixView a);
/// A(g, k) = c(k) (f y(g)).
void GXBOP0F(std::span<const double> c, std::span<const double> y, MatrixView a, double f);
/// A(g, k) -= c(k) (f y(g)).
void GXBOPMF(std::span<const double> c, std::span<const double> y, MatrixView a, double f);
/// y(g) = sum_k c(k) A(g, k): a shell block reduced to one per-point vector.
void RCBL0(std::span<double> y, ConstMatrixView a, std::span<const double> c);
/// y(g) = f sum_k c(k) A(g, k).
void RCBL0F(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f);
/// y(g) += sum_k c(k) A(g, k).
void RCBL(std::span<double> y, ConstMatrixView a, std::span<const double> c);
/// y(g) += f sum_k c(k) A(g, k).
void RCBLF(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f);
/// out(g, k) = A(g, k) w(g): a shell block weighted by a per-point vector (the point weights).
void RGBL(MatrixView out, ConstMatrixView a, std::span<const double> w);

}  // namespace torvex
