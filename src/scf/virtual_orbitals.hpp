#pragma once

#include <span>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Completing and improving the virtual orbitals of label 6 while the occupied ones stay. Labels:
// 1 the orthogonal-basis transformation X, 2 the overlap S, 3 X^T, 17 H0, 23 the occupied orbitals
// in the orthogonal basis, 4 the total Fock-type operator; 9 and 10 scratch.

/// Virtual orbitals orthogonal to the occupied ones: the eigenvectors of 1 - T T^T (T = X^T S C_occ)
/// by symmetry type, ordered occupied directions, virtual ones by type, removed functions last.
/// A first virtual eigenvalue below 0.999 (occupied orbitals that are not orthonormal) is fatal.
void ZGETVIRT(JobState& job);
/// A is nbf x nbf; B and W hold nbf x max(mtrip, nocc) reals each (nw, the column count they were
/// sized for, is not needed inside).
void GETVIRT(JobState& job, int nw, MatrixView A, std::span<double> B, std::span<double> W);
/// Rotates the core orbitals among themselves and the virtual orbitals among themselves so that
/// they diagonalise H0 within each symmetry type; open and pair orbitals stay.
void ZH0DIAG(JobState& job);
/// A is nbf x nbf; W1 and W2 the strip buffers of the transforms (nbf x mtrip reals each).
void H0DIAG(JobState& job, MatrixView A, std::span<double> W1, std::span<double> W2);
/// Writes the total Fock-type operator to label 4 and, when orbitals beyond the occupied ones are
/// kept, rotates the virtual orbitals to diagonalise it (DIAGVIRT), their energies into the job.
void ZNERGV(JobState& job, int iprint);
void DIAGVIRT(JobState& job, int iprint, MatrixView A, std::span<double> W1, std::span<double> W2);

}  // namespace torvex
