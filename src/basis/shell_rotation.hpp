#pragma once

#include "basis/cartesian_components.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// The transformation of the Cartesian components of one shell under y = R x (R 3 x 3, column-major):
///   T(h, j) = (N_h / N_j) * [coefficient of monomial j of x in monomial h of y],
/// so that T(R1 R2) = T(R1) T(R2). For s, T = 1; for p, T = R. Cartesian T is not orthogonal from d
/// on (the monomials are not orthonormal). T must have room for components.count() rows and
/// columns, else " Illegal call to getlrot " is fatal; at print level iprint >= 2 T is printed.
void GETLROT(ConstMatrixView R, const ShellComponents& components, MatrixView T, int iprint = 0);

/// The transpose of GETLROT's matrix (the transformation that acts on coefficient rows).
void GETLROT1(ConstMatrixView R, const ShellComponents& components, MatrixView T, int iprint = 0);

}  // namespace torvex
