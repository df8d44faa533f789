#pragma once

#include <span>

#include "numerics/matrix_view.hpp"
#include "scf/gvb_state.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Rotations between pairs of orbitals of an open-shell or GVB wavefunction. The A/B matrix AB
// (n x n) holds, for i > j, the gradient A_ij in AB(i, j) and the diagonal Hessian B_ij in AB(j, i):
// rotating c_j += t c_i, c_i -= t c_j changes the energy by -4 A_ij t + 2 B_ij t^2 + O(t^3). After
// ROTDNM the lower triangle holds the angles A/B and the upper triangle their negatives.
// Orbitals: label 6; H0 label 17; J_k, K_k at fock_counts base + 2k - 1 and + 2k.

/// Builds AB over the first n orbitals (n = nocc: occupied only, transformed by ABAOXO; n = nbf:
/// all orbitals through the strip store), the core-shell diagonal D (run.core_diagonal) and the
/// energy run.energy = E_nuc + sum_i 2 f_i h_ii + sum_k sum_i [a(s_i, s_k) J_k,ii + b(s_i, s_k) K_k,ii].
/// W is nbf x nbf work.
void ROTALL(const JobState& job, GvbRun& run, MatrixView AB, MatrixView W);
/// Adds one operator W (orbital basis) with per-shell coefficients c(s) (1-based: c[s - 1]) to AB
/// and D; returns its energy term sum_i c(s_i) W_ii over the occupied orbitals.
double ADDSHL(const JobState& job, GvbRun& run, MatrixView AB, ConstMatrixView W, std::span<const double> c);
/// W(1..nocc, 1..nocc) = C_occ^T W C_occ with C_occ the occupied columns of label 6.
void ABAOXO(const JobState& job, MatrixView W);

/// What CHCKROT finds among the denominators.
struct DenominatorCheck {
  int negative = 0;    // denominators below 0
  double minimum = 0;  // the smallest denominator
};
/// Cleans AB (same shell: A = 0, B = 1e-16; different symmetry: A = 0; tiny values), sets
/// the current error to the largest |A/B| and shifts all denominators up when the smallest is below
/// 0.01 (0.03 when it is not positive). iter 0 silences its prints.
DenominatorCheck CHCKROT(const JobState& job, IterationWords& words, int iter, MatrixView AB);
/// Raises all denominators by 0.01 (0.04 while the largest rotation exceeds 1) until no |A/B|
/// exceeds thresh, at most 101 times; returns the final largest |A/B|.
double SCLFCK(const JobState& job, MatrixView AB, double thresh);
/// Turns AB into the antisymmetric matrix of rotation angles, scaled to at most the largest
/// rotation allowed (real_options(135), default 0.4) and halved while the DIIS hold flag is set.
/// Returns the largest angle before the scaling.
double ROTDNM(const JobState& job, IterationWords& words, int iter, MatrixView AB);

/// X = exp(X) by its Taylor series through the 40th power (square X, no convergence test).
void EXPMTX(MatrixView X);
/// X = ln(X) by the series of ln(1 + (X - I)) through the 80th power.
void LNMTX(MatrixView X);

/// The Fock-type operator selected by ish: Hamiltonian ish (> 0), the average operator (0), or
/// the fixed sums -1: J1 - K1 + J2 - K2, -2: J1 - K1 + J2, -3: J1 + J2 - K2 (with H0 each).
/// F and W are nbf x nbf; other values of ish are fatal.
void GETFACK(const JobState& job, int ish, MatrixView F, MatrixView W);
/// W = the matrix under `label`, with W(i,i) and W(j,j) replaced by the elements of orbitals i and
/// j (1-based) of label 6; C (nbf x nocc) receives the orbitals.
void ABAIJ(const JobState& job, int label, MatrixView W, MatrixView C, int i, int j);

/// Orders the columns of the leading square block of A by decreasing weight on the first m rows.
void MATRORD(int m, MatrixView A);
/// Whether orbitals are averaged in iteration iter: every period-th iteration (1: always), every
/// iteration below `until`, never when `off` is set.
struct AveragingSchedule {
  int period = 0;
  int until = 0;
  int off = 0;
};
int SETDOAV(const AveragingSchedule& schedule, int iter);
/// Replaces the leading n x n block of C (new orbitals, m of them, in the old ones) by orbitals
/// averaged with the old ones, weight real_options(136) (default 1). m <= n <= rows of C.
void MATAVEG(const JobState& job, int m, MatrixView C);

/// The largest rotation allowed: real_options(135), or 0.4 when it is not set.
double largest_rotation(const JobState& job);

}  // namespace torvex
