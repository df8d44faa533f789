#pragma once

#include <string_view>

#include "numerics/matrix_view.hpp"
#include "scf/gvb_state.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// One iteration of the open-shell or GVB orbital optimisation that takes direct rotations
// (HAMCONV) until the largest rotation is below the DIIS start threshold, and from then on DIIS on
// a Fock matrix built from the rotation gradient: F_ij = (d_i - d_j)(-A_ij)/B_ij with diagonal
// labels d, and the error E_ij = c w(n_i, n_j) A_ij / B_ij, both brought to the orthogonal basis
// (label 8 and the DIIS history).

/// iter counts from 1; noextrap != 0 stores the DIIS pair without extrapolating.
void GVBDIIS4(JobState& job, ScfRun& scf, GvbRun& run, int iter, int noextrap);
/// Pseudo-canonical orbitals: F (the AO operator on entry) diagonalised within each shell and
/// symmetry type of the occupied orbitals and each type of the virtual ones; label 6 = C U and the
/// eigenvalues into run.orbital_energies.
void PCAN(JobState& job, GvbRun& run, int iter, MatrixView F);
/// From the A/B matrix in F: F becomes the DIIS Fock matrix and E the error matrix (orbital basis).
void FCKERR(const JobState& job, const GvbRun& run, MatrixView F, MatrixView E);
/// Antisymmetrises E, reads label 8 into F and stores the pair in the DIIS history.
void GVBERRV(JobState& job, ScfRun& scf, int iter, MatrixView F, MatrixView E);
/// [out] = [a]^T S [b] (label 9 scratch).
void GETSABMO(JobState& job, int label_a, int label_b, int label_out);
/// Prints the orbital and basis symmetry types; the matrix of the label is written back as it was.
void MO2COORD(JobState& job, int label);
/// Gram-Schmidt orthonormalisation of the columns of A in place (two passes where a column loses
/// most of its norm); a column that cannot be normalised is fatal. Prints the largest overlap met.
void ORTHZ(MatrixView A);

}  // namespace torvex
