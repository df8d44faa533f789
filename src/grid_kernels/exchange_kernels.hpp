#pragma once

#include <span>

#include "numerics/matrix_view.hpp"

// The exchange kernels of one shell pair over a grid block: the pair-column array A of the pair's
// potential integrals (column i + mi j for function i of the first shell and j of the second)
// contracted with a per-point block X of one shell, or with coefficients x that are the same at
// every point (LTR), into a per-point block `out` of the other. I writes the first shell
// (out has mi columns, X or x has mj), J the second (out mj, X or x mi); 0 overwrites out, the
// others add to it; F multiplies the sum by f.
namespace torvex {

/// out(g, i) += sum_j A(g, i + mi j) X(g, j).
void KOPI(MatrixView out, ConstMatrixView x, ConstMatrixView a);
/// out(g, i) = sum_j A(g, i + mi j) X(g, j).
void KOPI0(MatrixView out, ConstMatrixView x, ConstMatrixView a);
/// out(g, j) += sum_i A(g, i + mi j) X(g, i).
void KOPJ(MatrixView out, ConstMatrixView x, ConstMatrixView a);
/// out(g, j) = sum_i A(g, i + mi j) X(g, i).
void KOPJ0(MatrixView out, ConstMatrixView x, ConstMatrixView a);

/// out(g, i) += sum_j x(j) A(g, i + mi j).
void KOPILTR(MatrixView out, std::span<const double> x, ConstMatrixView a);
/// out(g, i) = sum_j x(j) A(g, i + mi j).
void KOPI0LTR(MatrixView out, std::span<const double> x, ConstMatrixView a);
/// out(g, j) += sum_i x(i) A(g, i + mi j).
void KOPJLTR(MatrixView out, std::span<const double> x, ConstMatrixView a);
/// out(g, j) = sum_i x(i) A(g, i + mi j).
void KOPJ0LTR(MatrixView out, std::span<const double> x, ConstMatrixView a);
/// out(g, i) += f sum_j x(j) A(g, i + mi j).
void KOPILTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f);
/// out(g, i) = f sum_j x(j) A(g, i + mi j).
void KOPI0LTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f);
/// out(g, j) += f sum_i x(i) A(g, i + mi j).
void KOPJLTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f);
/// out(g, j) = f sum_i x(i) A(g, i + mi j).
void KOPJ0LTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f);

}  // namespace torvex
