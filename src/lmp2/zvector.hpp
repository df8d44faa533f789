#pragma once

#include <span>

#include "lmp2/dense.hpp"
#include "lmp2/jk_builder.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The Z-vector (coupled-perturbed Hartree-Fock) equations of the orbital relaxation. With C the
// orbitals (occupied columns C_o first, virtual columns C_v after them), eps their energies and a
// rotation vector x(a, i) over the v virtual and o occupied orbitals (v x o, column by column):
//
//   (A x)(a, i) = [C_v^T G[D] C_o](a, i) / (eps_i - eps_(o+a)),   D = C_v x C_o^T + C_o x^T C_v^T,
//
// G[D] = 2J[D] - K[D]. The solver finds z with (1 - A) z = b0, b0(a, i) = Y(o+a, i) /
// (eps_i - eps_(o+a)), that is (eps_a - eps_i) z + C_v^T G[C_v z C_o^T + transpose] C_o = -Y, in a
// subspace of at most 35 trial vectors: b_1 = b0, then each A b_(F-1) made orthogonal to the
// vectors held, the subspace matrix M = B^T (1 - A) B and r = B^T b_1, z = B M^-1 r.

/// The subspace size.
inline constexpr int zvector_subspace_size = 35;
/// The most restarts of one solve.
inline constexpr int max_zvector_restarts = 35;

/// What one solve works on.
struct ZvectorProblem {
  ConstMatrixView orbitals;          // C, nbf x nbf
  std::span<const double> energies;  // eps_1 .. eps_nbf
  int occupied = 0;                  // o
};

/// How it runs: the iteration print (print level 174 above 1) and the convergence threshold, the
/// single-precision 5e-6 divided by int_options(445) when that is positive.
struct ZvectorSettings {
  int print_level = 0;
  int threshold_divisor = 0;
  double threshold() const;
};

/// b0 = B0IJ: b(a, i) = Y(o + a, i) / (eps_i - eps_(o+a)) for Y nbf x o.
lmp2::Matrix B0IJ(const ZvectorProblem& problem, ConstMatrixView y);
/// ZB0IJ: B0IJ of Y (nbf x o) under strip `label`.
lmp2::Matrix ZB0IJ(const JobState& job, const ZvectorProblem& problem, int label);

/// BIBJ: <x|y> = sum_a sum_i x(a, i) y(a, i) of two v x o rotation vectors, the trace of x^T y.
double BIBJ(const lmp2::Matrix& x, const lmp2::Matrix& y);
/// ZBIBJ: <x|y> as the trace of the o x o product W = x^T y (SGEMM), W in a work array of its own
/// ("temp", o^2 reals) for the length of the call.
double ZBIBJ(const lmp2::Matrix& x, const lmp2::Matrix& y);
/// BMAKE: t := t - coef b (v x o).
void BMAKE(double coef, lmp2::Matrix& t, const lmp2::Matrix& b);
/// ZVECTOR: z := z + coef b (v x o).
void ZVECTOR(double coef, lmp2::Matrix& z, const lmp2::Matrix& b);
/// COPYBMAT: y := x (v x o).
void COPYBMAT(const lmp2::Matrix& x, lmp2::Matrix& y);
/// ZEROBPF: x := 0 (v x o).
void ZEROBPF(lmp2::Matrix& x);
/// SCALDEN: D := s D (nbf x nbf).
void SCALDEN(double s, lmp2::Matrix& d);

/// WDENFRBL: D = C_v x C_o^T (nbf x nbf, not symmetrised) of the rotation vector x.
lmp2::Matrix WDENFRBL(const ZvectorProblem& problem, const lmp2::Matrix& x);
/// ZWDENFRBL: WDENFRBL with the orbitals C (nbf x nbf) under strip `label`.
lmp2::Matrix ZWDENFRBL(const JobState& job, const lmp2::Matrix& x, int occupied, int label);
/// AACTONB: out(a, i) = [C_v^T G C_o](a, i) / (eps_i - eps_(o+a)) for G (nbf x nbf).
lmp2::Matrix AACTONB(const ZvectorProblem& problem, ConstMatrixView g);
/// A x: G = 2J - K of D = WDENFRBL + its transpose, then AACTONB.
lmp2::Matrix ZAACTONB(JobState& job, const JkBuilder& jk, const ZvectorProblem& problem,
                      const lmp2::Matrix& x);
/// sqrt(sum (y - x)^2 / (o v)).
double RMSCAL(const lmp2::Matrix& x, const lmp2::Matrix& y);
/// Z (nbf x o) with rows 1..o zero and Z(o + a, i) = z(a, i).
lmp2::Matrix FMBTOT(const lmp2::Matrix& z, int nbf);

/// Solves (1 - A) z = b0 and returns z (v x o). A zero right-hand side or an empty rotation
/// space gives z = 0; a trial vector that the subspace already spans ends the solve with the
/// solution in the vectors held. More than 34 iterations in one cycle, or more than 35 restarts,
/// is fatal (" cphf not converged in ", 35, " iterations").
lmp2::Matrix solve_zvector(JobState& job, const JkBuilder& jk, const ZvectorProblem& problem,
                           ConstMatrixView y, const ZvectorSettings& settings);

/// Mode 2 (LMP2): Y from label 50, energies of hf_saved_state, orbitals from label 1003, z under
/// label 59 (nbf x o). Any other mode: label 20, orbital_energies, label 6, label 19.
void ZZVECTOR(JobState& job, const JkBuilder& jk, int mode);

/// Gauss-Jordan elimination with full pivoting (at most 50 equations): a (n x n) becomes its
/// inverse and b (n x m) the solution of a x = b. A zero pivot, a column taken twice, or no
/// comparable pivot left is fatal ("singular matrix in gaussj").
void GAUSSJ1(MatrixView a, MatrixView b);
/// Solves the leading F x F block of M with right-hand side c (c(F..) := 0 after the solution).
void QSOLVER1(int f, ConstMatrixView m, std::span<double> c);

}  // namespace torvex
