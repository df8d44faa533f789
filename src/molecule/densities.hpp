#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Densities and Fock operators of closed-shell, open-shell and GVB wavefunctions. The orbitals
// (label 6, nbf x no) hold nc closed-shell orbitals first; orbital k > nc belongs to shell s(k) of
// occupation factor f(s), and shells couple through a(s, t) and b(s, t).

/// D = scale (sum_(k<nc) c_k c_k^T + sum_(k>=nc) w[k-nc] c_k c_k^T) over the columns of C.
void density_matrix(double scale, ConstMatrixView C, int nc, std::span<const double> open_weights,
                    MatrixView D);
/// The rows offset .. offset + Da.rows() - 1 of that density (the rows of one atom's functions).
void atom_density_rows(double scale, ConstMatrixView C, int nc, std::span<const double> open_weights,
                       int offset, MatrixView Da);

/// The occupation factors f(s(k)) of the open orbitals of the job.
std::vector<double> open_orbital_weights(const JobState& job);

/// Reads the orbitals into C (nbf x no) and builds D = scale (C_closed C_closed^T + sum f c c^T).
void DENTAL(const JobState& job, double scale, MatrixView D, MatrixView C);
/// Da = C_closed C_closed^T; Db = Da + sum over the open orbitals of c c^T (no factors, no scale).
void DENTALB(const JobState& job, MatrixView Da, MatrixView Db, MatrixView C);
/// The rows of the DENTAL density that belong to atom `atom` (1-based), from the orbitals in C;
/// Da has the derivative basis size as its leading dimension.
void DENTALA(const JobState& job, int atom, double scale, MatrixView Da, ConstMatrixView C);

/// F = core_factor H + sum_m coefficients[m] (matrix under label q + 1 + m).
struct FockRecipe {
  double core_factor = 1.0;
  std::vector<double> coefficients;
};
/// The recipe of operator ish for the Hamiltonian kind hs: hs = 0 and ish > 0 the Fock operator of
/// shell s = density_shells[ish-1] (f(s) H + sum_h a(s,t) J_h + b(s,t) K_h); hs = 0 and ish = 0 the
/// total (H + sum_h 2 f J_h - f K_h); hs > 0 the two-density forms for ish 0..3. Anything else is
/// fatal (" Unrecognized flag to getfock ", ish, hs). Shells are 1-based.
FockRecipe fock_recipe(const JobState& job, int ish, int hs, std::span<const int> density_shells);
/// F from the core Hamiltonian (label 17) and the stored J and K matrices; W is nbf x nbf scratch.
/// density_shells[h] is the shell number of density h + 1 (the caller's table).
void GETFOCK(const JobState& job, int ish, std::span<const int> density_shells, MatrixView F, MatrixView W);

/// e[k] = c_k^T A c_k for the n orbital columns of C, with A the matrix under `label`; W receives
/// A and X = A C.
void DIANERG(const JobState& job, int label, std::span<double> e, MatrixView W, MatrixView X,
             ConstMatrixView C);

}  // namespace torvex
