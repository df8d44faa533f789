#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Direct inversion in the iterative subspace. Each iteration adds the pair (Fock matrix F of the
// orthogonal basis, error matrix E = F D - D F) to a history of at most nmax slots on the NxN
// file: slot m keeps F in record 3002 + m (symmetric packing) and E in record 3002 + nmax + m
// (antisymmetric packing). B(i, m) = 8 e_i . e_m over the packed triangles; coefficients c with
// sum 1 that make sum c_i e_i small combine the stored F into strip label 8.

/// The first NxN record of the DIIS history: slot m is record diis_first_record + m.
inline constexpr int diis_first_record = 3002;

/// Coefficients of the stored Fock matrices, and the slot to keep when the history must restart
/// (0: none).
struct DiisCoefficients {
  std::vector<double> c;  // c[i - 1] for slot i = 1..count
  int restart = 0;
};

/// Empties the subspace: threshold t (100.0 when t <= 1e-9), no vectors, B = 1.0 with a 0.0
/// diagonal. An nmax outside 1..49 does not fit B and is fatal.
void DIINIT(const JobState& job, ScfRun& run, double t);

/// E = F D - D F with D = T diag(occupations) T^T, T the occupied orbitals (label 23), F label 8;
/// then PULAY. F, E are nbf x nbf and T nbf x nocc work arrays.
void HFERRV(JobState& job, ScfRun& run, int iter, MatrixView F, MatrixView E, MatrixView T);
void ZHFERRV(JobState& job, ScfRun& run, int iter);

/// Records the current error (the largest |E|) and, once DIIS has started (a stored vector, or an
/// error at most the threshold, from iteration int_options(35) on), stores the pair as a slot and
/// adds its row of B. An error of at most 1e-12 empties the history first. F and E are overwritten.
void PULAY(JobState& job, ScfRun& run, int iter, std::span<double> F, std::span<double> E);

/// The slot of the current iteration: the next free one, else the oldest; records its energy
/// (scf_energies word 1) and iteration.
int GETNDIIS(const JobState& job, ScfRun& run, int iter);

/// Extrapolates label 8 once two vectors are stored (never with nmax = 1), and collapses the
/// history to the slot the solver names.
void ZDIIS(JobState& job, ScfRun& run, int iter);

/// The standard solver: the bordered system B c = (0, ..., 0, 1) by eigen-decomposition, dropping
/// eigenvalues below 1e-8 of the largest; collapses the history when the errors keep rising, and
/// falls back to NOWQZSC when a coefficient exceeds 10. Sets the DIIS-in-use flag.
DiisCoefficients NOWQZ(JobState& job, ScfRun& run, int iter);
/// The rescue: the eigenvector of the unbordered B, scaled to sum 1, that overlaps most with the
/// standard coefficients among those whose elements stay below 3 (6, 12, ... when none does).
std::vector<double> NOWQZSC(const JobState& job, const ScfRun& run, std::span<const double> standard);

/// The robust solver: approximate minimisation of c^T B c with the latest, lowest-energy and
/// lowest-error slots as anchors (APPDIIS); refuses to extrapolate when they disagree (key
/// selection > 0), and keeps at least 0.5 on the lowest-key slot.
DiisCoefficients DIIS(JobState& job, ScfRun& run);

/// The outcome of APPDIIS: c (sum 1) and status 0 (minimised), 1 (two-vector step between the
/// lowest-key and second-lowest-key slots), 2 or 3 (the largest coefficient was capped at g).
struct ApproximateDiis {
  std::vector<double> c;
  int status = 0;
};
/// Starting from the unit vector of the lowest key, `maxit` sweeps of line minimisations of
/// c^T B c towards each unit vector (mode 0; mode 1 a cruder step), or the two-vector step when
/// the lowest key and the lowest B(i, i) differ; then caps |c| at g keeping sum c = 1.
/// B is n x n (its leading part); a non-positive coefficient of the lowest key is fatal.
ApproximateDiis APPDIIS(int n, ConstMatrixView B, std::span<const double> key, double cmax, double g,
                        int mode, int maxit);

/// F = sum c_i (stored Fock matrix of slot i) into label 8; W is nbf x nbf scratch.
void FCOMB(JobState& job, const ScfRun& run, std::span<const double> c, std::span<double> W,
           std::span<double> F);
/// Copies the lower triangle of the matrix under `label` onto the upper one.
void FILLMET(JobState& job, int label, std::span<double> A);

/// Collapses the history to the slot of iteration `iter` (the last such, else the last slot),
/// moving its matrices to slot 1; c becomes (1, 0, ...). The threshold becomes 2 t0.
void KILLDIIS(JobState& job, ScfRun& run, int iter, std::span<double> c);
/// Keeps slot m's bookkeeping as slot 1 (its matrices stay where they are); threshold 2 t0.
void RSETDIIS(const JobState& job, ScfRun& run, int m);

}  // namespace torvex
