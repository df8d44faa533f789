#pragma once

// The Hermite R-integrals of a batch of primitive quartets by the downward recursion over the order:
//   R^(m)_(t+1,u,v) = X R^(m+1)_(t,u,v) - t R^(m+1)_(t-1,u,v),   R^(m)_000 = [0]^(m),
// and likewise along u with Y and v with Z; R_tuv = R^(0)_tuv. (X, Y, Z) = Q - P, the ket's
// Hermite centre minus the bra's. A component of degree 3 or more is built along x when t >= 1,
// else along y when u >= 1, else along z.
//
// Layout: R holds degrees 1..L, degree after degree, each in the standard order (descending t, then
// u); degree l starts at column hermite_cumulative_count(l) - 1 and R has
// hermite_cumulative_count(L + 1) - 1 columns. Degree 0 is [0]^(0), column 0 of the auxiliary
// values. Rows are quartets; the recursion runs in place, one R array for all orders.

#include "numerics/matrix_view.hpp"

namespace torvex {

/// All R-integrals of degrees 1..L from the pair vectors (three columns X, Y, Z) and the auxiliary
/// values of orders 0..L; L = 0 writes nothing.
void CALCR(int L, ConstMatrixView vector, ConstMatrixView auxiliary, MatrixView R);

/// Degree 1 (three columns): X F, Y F, Z F for one column F of auxiliary values.
void CALCR1(ConstMatrixView vector, std::span<const double> F, MatrixView degree1);
/// Degree 2 (six columns) from degree 1 and one column F of the next order.
void CALCR2(ConstMatrixView vector, ConstMatrixView degree1, std::span<const double> F, MatrixView degree2);
/// Degree l >= 3 from degrees l - 1 and l - 2 of the next order.
void CALCRN(int l, ConstMatrixView vector, ConstMatrixView lower1, ConstMatrixView lower2, MatrixView degree);

/// The one-centre R-integrals (the vector is zero): every component with an odd index is 0, the
/// others R^(m)_(t+1) = -t R^(m+1)_(t-1). Every column is written, zeros included.
void CALCR1C(int L, ConstMatrixView auxiliary, MatrixView R);
/// One-centre degree 2: -F on (2,0,0), (0,2,0), (0,0,2), zero elsewhere.
void CALCR21C(std::span<const double> F, MatrixView degree2);
/// One-centre degree l >= 3 from degree l - 2.
void CALCRN1C(int l, ConstMatrixView lower2, MatrixView degree);
/// One-centre degree 1: zeros.
void CALCR11C(MatrixView degree1);

}  // namespace torvex
