#pragma once

#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// The largest number of rows or columns that SVDCMP takes.
inline constexpr std::size_t svd_max_dimension = 10000;

/// Singular value decomposition A = U diag(w) V^T of the m x n matrix a (m >= n; a matrix with
/// fewer rows is padded with zero rows by the caller), by Householder reduction to upper bidiagonal
/// form and implicitly shifted QR sweeps on the bidiagonal matrix (Golub and Reinsch).
/// On return a holds U (m x n, orthonormal columns), w[0..n-1] the singular values, non-negative and
/// in the order the sweeps leave them, and v (at least n x n) holds V itself, not its transpose.
/// Fatal when m or n exceeds 10000, when m < n, and when a singular value has not converged after
/// 30 sweeps (the message then goes to unit 6 itself, whatever the output unit is).
void SVDCMP(MatrixView a, std::span<double> w, MatrixView v);

}  // namespace torvex
