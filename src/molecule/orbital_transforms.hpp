#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Orbital coefficients in the orthogonal basis, from the stored overlap S (label 2), the
// orthogonal-basis transformation X (1) and its transpose (3), and the orbitals C (6):
// the coefficients Xt S C go under label 23.

/// stored[9] = S C; stored[23] = X^T stored[9], strip by strip (A nbf x nbf, W and R strip buffers).
void GETTCO(JobState& job, MatrixView A, std::span<double> W, std::span<double> R);
/// GETTCO with its work arrays from the memory manager.
void ZGETTCO(JobState& job);
/// stored[23] = X^T S C with the orbital count as column count: in memory when all orbitals are
/// kept, else strip by strip. A is nbf x nbf, W and B nbf x max(strip width, orbitals).
void SETTCO(JobState& job, MatrixView A, std::span<double> W, std::span<double> B);
void ZSETTCO(JobState& job);

/// Prints a stored matrix under a title (the matrix printer's form).
using MatrixPrinter = std::function<void(ConstMatrixView matrix, std::string_view title)>;
/// stored[lout] = C^T S X, the orbitals' overlap with the orthogonal basis; printed as " Tco,mo   "
/// at print level 118 of 2 or more.
void MO2CO(JobState& job, int lout, MatrixView A, std::span<double> W, std::span<double> R,
           const MatrixPrinter& print = {});

}  // namespace torvex
