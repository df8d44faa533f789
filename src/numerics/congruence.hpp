#pragma once

#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

// Products with the transformation matrices of the orbital bases. The unit-shell and symmetry
// orbital matrices hold a few elements a column: for them only those elements are multiplied
// (the same sums, without the zero terms); a full matrix goes to BLAS.

/// X^T S X for S n x n and X n x m; m x m, column-major, leading dimension m.
std::vector<double> congruence(ConstMatrixView S, ConstMatrixView X);

/// The upper triangle (with the diagonal) of X^T S X; the elements below the diagonal are 0.
/// For a full X: half of the second product is saved.
std::vector<double> upper_congruence(ConstMatrixView S, ConstMatrixView X);

/// M = C1^T W C2 through T = C1^T W, by two BLAS products: W n x n, C1 n x m1 (T m1 x n),
/// C2 n x m2 (M m1 x m2).
void two_sided_product(ConstMatrixView C1, ConstMatrixView W, ConstMatrixView C2, MatrixView T, MatrixView M);

/// C = A B for A n x k, B k x m and C n x m (C must not overlap A or B).
void multiply(ConstMatrixView A, ConstMatrixView B, MatrixView C);

}  // namespace torvex
