#pragma once

#include "numerics/matrix_view.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// One SCF step in the orthogonal basis. The Fock matrix F (label 8) is cleaned of couplings
// between symmetry types and of removed functions, optionally extrapolated by DIIS, level-shifted
// (F - (s/4) (T T^T + Tc Tc^T): core orbitals down by s/2, open-shell ones by s/4), diagonalised by
// symmetry blocks or refined by single-vector Lanczos, optionally replaced by the natural orbitals
// of an averaged density; the orbitals go to label 23 (orthogonal basis, N x nmo) and label 6
// (X times them, atomic-orbital basis), the eigenvalues to orbital_energies.
//
// hold = 0 is a normal step; hold != 0 a plain step: no DIIS extrapolation, level shift or density
// averaging (the DIIS error bookkeeping still runs).

/// The step, from label 8.
void EIGSOL(JobState& job, ScfRun& run, int iter, int hold);
/// The eigen-part of the step: level shift, EISRS, the symmetry checks.
void ZEISRS(JobState& job, ScfRun& run, int iter, int hold);
/// Lowers the occupied space of label 8 against the virtual one by the shift s; P and F are
/// N x N work.
void VSHIFTCO(JobState& job, double s, MatrixView P, MatrixView F);
/// New orbitals from label 8; U is N x N work (on return it holds X).
void EISRS(JobState& job, ScfRun& run, MatrixView U, int iter, int hold);

}  // namespace torvex
