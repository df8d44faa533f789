#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "scf/gvb_state.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// One orbital update of an open-shell or GVB wavefunction, and the pair CI. The orbitals are
// label 6 (nbf x nbf); the J and K matrices of every Hamiltonian must be current.

/// The Hamiltonian-convergence step: the occupied-occupied rotation between shells (when there
/// are several shells and more than the core), then the virtual mixing of every Hamiltonian.
/// kstep -1 only rediagonalises each Hamiltonian's own orbitals; 0 is a first step (the current
/// error restarts at 0 and rises to the largest occupied-virtual rotation); negative values other
/// than -1 skip the occupied mixing. iter 0 silences the rotation prints.
void HAMCONV(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep);

/// Occupied mixing: U = exp(angles from ROTALL and ROTDNM), applied to the occupied orbitals.
/// ZOCCMIX takes U (nocc x nocc), W (nbf x nbf) and V (nbf x nocc) from the work pool.
void ZOCCMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter);
void OCCMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, MatrixView U, MatrixView W, MatrixView V);
/// C_occ = C_occ U on label 6 (U nocc x nocc); W (nbf x nbf) and V (nbf x nocc) are work.
void TRNUP(JobState& job, ConstMatrixView U, MatrixView W, MatrixView V);

/// Virtual mixing: for every Hamiltonian, its operator over its own orbitals and the virtual
/// orbitals is diagonalised, with a damped step when the occupied-virtual rotation is large.
/// Fatal when the strip width exceeds nbf.
void ZVIRTMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep);
void VIRTMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep, MatrixView T, MatrixView F);

/// What ROTINFO finds between the m occupied and n - m virtual orbitals of a reduced basis.
struct VirtualRotation {
  std::vector<double> per_orbital;  // r(k) = sum of (F_ia / (F_aa - F_ii))^2 over k's pairs
  double largest = 0;               // theta = sqrt(max_k r(k))
};
/// Statistics of the reduced Fock matrix F (n x n); a pair with F_aa <= F_ii gets its upper element
/// F(i, a) replaced by +-0.04 (the lower one stays: the solver reads the upper triangle).
VirtualRotation ROTINFO(const JobState& job, int iter, int m, MatrixView F);

/// The pair CI: for every pair the 2 x 2 problem in its two natural orbitals with the other
/// Hamiltonians' fields, passes until the sum of the pair energies changes by at most 1e-9 (one
/// pass for one pair, else at most 100); updates cipair, f, a, b, the occupations and the pair
/// lowerings. A pair without exchange (K12 = 0) takes (c1, c2) = (1, 0) when H22 >= H11, else (0, -1).
void ZCICOEF(JobState& job, GvbRun& run);
/// The work of the pair CI, which ZCICOEF takes from the work pool.
struct PairCiWork {
  MatrixView square;    // nbf x nbf: each operator in turn
  MatrixView products;  // nbf x ngvb: the operator times the GVB orbitals
  MatrixView occupied;  // nbf x nocc: the occupied orbitals
  MatrixView coulomb;   // ngvb x nham: (C_g^T J_k C_g)(i, i)
  MatrixView exchange;  // ngvb x nham: (C_g^T K_k C_g)(i, i)
};
void CICOEF(JobState& job, GvbRun& run, const PairCiWork& work);

}  // namespace torvex
