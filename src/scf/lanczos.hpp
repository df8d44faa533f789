#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Single-vector Lanczos refinement of the orbitals. Each start vector x is refined by a short
// Krylov expansion of the shifted matrix A - rho, rho = x^T A x:
//   q1 = x, beta1 q2 = (A - rho) q1, beta_j q_(j+1) = (A - rho) q_j - alpha_j q_j - beta_(j-1) q_(j-1),
// whose tridiagonal matrix T_m (diagonal alpha, alpha_1 = 0; off-diagonal beta) gives the Ritz
// pair (rho + theta_p, Q_m z_p) closest to x (largest |z_p(1)|), with the residual estimate
// |beta_m z_p(m)|. Rayleigh-Ritz steps over the refined vectors of each symmetry block keep
// them orthonormal; cycles go on until the squared estimates are below cut26.

/// The largest Krylov dimension: the tridiagonal arrays hold 51, the basis one column more.
inline constexpr int largest_krylov_dimension = 51;
inline constexpr int krylov_basis_columns = largest_krylov_dimension + 1;

/// The settings of one refinement.
struct LanczosSettings {
  int krylov_dimension = 0;  // per vector and cycle, at most 51
  double criterion = 0;      // errmx, cut26: a vector converges when its squared estimate is below
  int max_cycles = 21;
  bool grow = false;  // int_options(148) >= 1: the Krylov dimension grows by 4 a cycle
  int print_level = 0;
};

/// Work arrays of the caller: V N x N (the start vectors), W and Y N x nvec, S nvec x nvec,
/// Q N x 52 (the Krylov basis).
struct LanczosWork {
  MatrixView V, W, Y, S, Q;
};

/// The result of refining one vector.
struct RitzPair {
  double lambda = 0;  // eigenvalue estimate
  double error = 0;   // |beta_m z_p(m)| of the best step (the norm of the first residual when none)
  int steps = 1;      // Krylov dimension of the best step
};

/// The state of each vector after the refinement.
struct LanczosProgress {
  std::vector<double> error_estimate;  // squared residual estimates
  std::vector<int> krylov_steps;       // accumulated over the cycles
  std::vector<int> cycles;
  std::vector<int> converged;
  int unconverged = 0;  // among the nreq lowest
};

/// Refines the first nvec orbitals of label 23 as eigenvectors of A (N x N, the cleaned Fock
/// matrix of the orthogonal basis). On return A holds the refined vectors in columns 1..nvec and
/// zero columns above; e[k] the eigenvalues, and e[k] = k + 1 (1-based k + 1) above nvec.
void LANCZ(const JobState& job, int nvec, MatrixView A, std::span<double> e, const LanczosWork& work);

/// Refinement cycles over the symmetry blocks (block b ends at block_ends[b], 1-based; a last
/// block up to nvec is added when the list stops short) of the columns of V.
LanczosProgress SVLEIG(ConstMatrixView A, int nvec, int nreq, const LanczosSettings& settings, MatrixView V,
                       std::span<double> e, std::span<const int> block_ends, const LanczosWork& work);

/// Refines the single vector x (at least two Krylov steps when the first residual is not below
/// the criterion); y receives the best Ritz vector. Q holds N x (krylov_dimension + 1).
RitzPair SVLBE(ConstMatrixView A, std::span<const double> x, double criterion, int krylov_dimension,
               std::span<double> y, MatrixView Q, int print_level);

/// Rayleigh-Ritz of the m columns of X: Y = A X, S = X^T Y, S = Z diag(e) Z^T, Y = X Z.
void SSDIAGB(ConstMatrixView X, int m, ConstMatrixView A, MatrixView Y, std::span<double> e, MatrixView S);

/// Y = the m columns of W orthonormalised in order (modified Gram-Schmidt); S is work.
void REORTH2(ConstMatrixView W, int m, MatrixView Y, MatrixView S);

/// The progress table: vector, block, Krylov steps, cycles, error estimate, eigenvalue.
void SVLSUMM(int nvec, std::span<const int> block_ends, std::span<const double> e,
             const LanczosProgress& progress);

}  // namespace torvex
