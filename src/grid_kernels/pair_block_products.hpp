#pragma once

#include <span>

#include "grid_kernels/point_loops.hpp"
#include "numerics/matrix_view.hpp"

// The grid-to-orbital products of one shell pair: point sums over a grid block subtracted from the
// shell-pair block of a Coulomb or exchange accumulator. Per-point operands are grid column arrays
// (rows: the block's points, columns: the shell's functions); the pair block is mi x mj, or
// mj x mi in the forms ending in T, which store element (i, j) at (j, i).
namespace torvex {

/// F(i, j) -= sum_g Q(g, i) v(g) R(g, j): the Coulomb product of shell i's Q values, a per-point
/// potential v and shell j's basis values.
void QJRBL(MatrixView pair, std::span<const double> v, ConstMatrixView q, ConstMatrixView r);
/// QJRBL into a transposed block: F(j, i) -= sum_g Q(g, i) v(g) R(g, j).
void QJRBLT(MatrixView pair, std::span<const double> v, ConstMatrixView q, ConstMatrixView r);
/// F(i, j) -= sum_g X(g, i) Y(g, j): the exchange product of two per-point blocks.
void QEXBL(MatrixView pair, ConstMatrixView x, ConstMatrixView y);
/// QEXBL into a transposed block: F(j, i) -= sum_g X(g, i) Y(g, j).
void QEXBLT(MatrixView pair, ConstMatrixView x, ConstMatrixView y);
/// QEXBL for a list of rows: rows[i].target[j column_step] -= sum_g rows[i].x(g) Y(g, j), the
/// exchange products of the functions of several Q-side blocks against one block Y in one pass.
void QEXBL_ROWS(std::span<const grid::ProductRow> rows, std::size_t column_step, ConstMatrixView y);
/// QJRBL for a list of rows: rows[i].target[j column_step] -= sum_g rows[i].x(g) v(g) R(g, j), the
/// Coulomb products of the functions of several Q-side blocks against one block R in one pass.
void QJRBL_ROWS(std::span<const grid::ProductRow> rows, std::size_t column_step, std::span<const double> v,
                ConstMatrixView r);
/// out(g, k) = v(g) R(g, k), overwriting: the factor v R of the Coulomb product on its own.
void JRBL0(std::span<const double> v, ConstMatrixView r, MatrixView out);

}  // namespace torvex
