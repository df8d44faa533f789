#pragma once

#include <array>
#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// B(i, k) = A(ioff + i, joff + k) for the rows and columns of B (all 0-based).
void DINC(ConstMatrixView A, int ioff, int joff, MatrixView B);

/// One Gram-Schmidt sweep: for i = k1..k2 in turn (0-based columns, k2 < k1 does nothing),
/// C(:, j) -= (C(:, i) . C(:, j)) C(:, i). The columns i are taken as normalised; j is not normalised.
void SCHMIDT(MatrixView C, int j, int k1, int k2);

/// v = v / |v|; a zero vector is fatal (" Can't normalize vector, subroutine normal ").
void NORMAL(std::span<double> v);

/// The vector product a x b.
std::array<double, 3> VPROD(const std::array<double, 3>& a, const std::array<double, 3>& b);

/// a = 0.
void VZERO(std::span<double> a);
/// The leading n x n block of A = 0.
void MZERO(MatrixView A, int n);

/// Orthonormalises the columns of C in place, in column order, by Gram-Schmidt: overlaps below 1e-17
/// are not projected out, elements that fall below 1e-17 become 0, and a column that keeps less
/// than a tenth of its length is projected once more. A column of squared norm below 1e-12, or one
/// that needs a third pass, is fatal (" orthd: vector no. j can't be renormalized", j from 1).
/// At print level print_level >= 2 (print level 198) the largest overlap met and the time are printed.
void ORTHD(MatrixView C, int print_level = 0);

/// Orthonormalises the columns of C (nbf x no) in the metric of their overlap S (no x no), Cholesky
/// fashion: column k is scaled by 1/sqrt(S(k, k)) and projected out of the later ones. The lower
/// triangle of S is overwritten. A zero diagonal is fatal (" Orthe: Can't renormalize orbital ", k).
void ORTHE(MatrixView C, MatrixView S);

}  // namespace torvex

namespace torvex {

/// Transposes the leading n x n block of A in place.
void TRNSPOZ(MatrixView A, int n);

/// s = a = (a + a^T) / 2 (both square, of one size).
void SYMATRIX(MatrixView a, MatrixView s);

/// The rows of one atom's functions: u = 0, v = 0, then row c of u is row offset + c of su and row
/// c of v row offset + c of sv, for the atom's `count` functions (0-based rows).
void PROCUCV(int offset, int count, MatrixView u, MatrixView v, ConstMatrixView su, ConstMatrixView sv);

}  // namespace torvex
