#pragma once

#include <span>

#include "numerics/matrix_view.hpp"

// The grid-block kernels of one shell pair (i, j) and its density block D: D(h, m) couples
// function h of shell i with function m of shell j, stored mi x mj, or mj x mi in the forms ending
// in T (the block as stored for the pair (j, i)). Per-point operands are grid column arrays (rows:
// the block's points, columns: the shell's functions). s, p, sp and d shells (1, 3, 4, 6 functions)
// have unrolled forms; when either shell is larger the general loops serve every size. With both
// sizes at most 6, a size of 2 or 5 is fatal: " bad angular momentum in <routine>, mi= " (or mj)
// and the size on the standard output, between GIVEUP and SPLAT; nothing is written before.
namespace torvex {

/// v(g) -= f sum_h sum_m Q(g, h) D(h, m) R(g, m): the pair density between the Q values of shell i
/// and the basis values R of shell j, subtracted from a per-point vector.
void QDRBL(std::span<double> v, ConstMatrixView r, ConstMatrixView density, ConstMatrixView q, double f);
/// QDRBL with the density block transposed.
void QDRBLT(std::span<double> v, ConstMatrixView r, ConstMatrixView density, ConstMatrixView q, double f);

/// X(g, m) = sum_h Y(g, h) D(h, m): the values Y (R or Q) of shell i carried to shell j.
void RDBL0(MatrixView x, ConstMatrixView y, ConstMatrixView density);
/// RDBL0 with the density block transposed.
void RDBL0T(MatrixView x, ConstMatrixView y, ConstMatrixView density);
/// X(g, m) = f sum_h Y(g, h) D(h, m).
void RDBL0F(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f);
/// RDBL0F with the density block transposed.
void RDBL0FT(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f);
/// X(g, m) += sum_h Y(g, h) D(h, m).
void RDBL(MatrixView x, ConstMatrixView y, ConstMatrixView density);
/// RDBL with the density block transposed.
void RDBLT(MatrixView x, ConstMatrixView y, ConstMatrixView density);
/// X(g, m) += f sum_h Y(g, h) D(h, m).
void RDBLF(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f);
/// RDBLF with the density block transposed.
void RDBLFT(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f);

}  // namespace torvex
