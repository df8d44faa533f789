#pragma once

#include "lmp2/dense.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/pair_file.hpp"

namespace torvex {

// Pieces of the energy-weighted density W (label 51, against the overlap derivatives) and the
// relaxed density D (label 52, against the one-electron derivatives). Over all ordered pairs
// (i, k) with list L, T~ = 4C - 2C^T and T- = 4C^T - 2C of C = C_ik:
//
//   W_F = sum P_L (T-_ik F~_L C_ik) P_L^T                                          (A2FROMS1)
//   W_3 = sum_(i,k,j) P2 [f_ij C_jk S~[L2, L1] T~_ki + (f_ij T~_ki S~[L1, L2] C_jk)^T] P1^T,
//         C_ki over L1, C_jk over L2, f_ij = F_a(i, j)                              (A2FROMS23)
//   W_Y = -1/2 H_o Y_oo H_o^T, Y_oo the occupied rows of label 50                  (WDENSFROCC)
//   D_V = sum P_L (C_ik S~_L T-_ik) P_L^T                                            (A2FROMF1)
//   D_O = C_a N C_a^T                                                                (A2FROMF2)
//   D   = sym(D_V - D_O + C Z C_o^T)                                      (TOTWDENFORKENAI)

/// One pair's share of W_F, gathered over the projected functions: A[L, L] += T-_ik F~_L C_ik
/// (n_p x n_p; W_F = Pv A Pv^T once every pair is in).
void A2FROMS1S(const ProjectedSpace& space, const PairMatrix& pair, lmp2::Matrix& projected);
/// One pair's share of D_V the same way: A[L, L] += C_ik S~_L T-_ik.
void A2FROMF1S(const ProjectedSpace& space, const PairMatrix& pair, lmp2::Matrix& projected);
/// One triple (i, k, j) of W_3 as it stands, for f = f_ij, C_ki over L1 and C_jk over L2:
///   W += P2 [f C_jk S~[L2, L1] T~_ki + (f T~_ki S~[L1, L2] C_jk)^T] P1^T   (nbf x nbf).
/// The loop of A2FROMS23 gathers the same sum by pair, not by triple.
void FCSC(const ProjectedSpace& space, double f, const PairMatrix& jk, const PairMatrix& ki,
          const lmp2::Matrix& t_ki, MatrixView w);

lmp2::Matrix A2FROMS1(const ProjectedSpace& space, const PairAmplitudes& pairs);
lmp2::Matrix A2FROMS23(const ProjectedSpace& space, ConstMatrixView correlated_fock,
                       const PairAmplitudes& pairs);
lmp2::Matrix WDENSFROCC(ConstMatrixView occupied, ConstMatrixView y);
lmp2::Matrix A2FROMF1(const ProjectedSpace& space, const PairAmplitudes& pairs);
lmp2::Matrix A2FROMF2(ConstMatrixView correlated, const lmp2::Matrix& n);

/// The same from the stored matrices.
lmp2::Matrix A2FROMS1(const JobState& job, const PairAmplitudes& pairs);
lmp2::Matrix A2FROMS23(const JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
lmp2::Matrix ZWDENSFROCC(const JobState& job);
lmp2::Matrix A2FROMF1(const JobState& job, const PairAmplitudes& pairs);
lmp2::Matrix A2FROMF2(const JobState& job, const PairTables& tables);

/// Label 52 := D.
void TOTWDENFORKENAI(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);

/// out(r, c) = s V(f_a + r, c) for the rows of atom a's functions (r = 1 .. naf(a), f_a = nast(a),
/// c = 1 .. nbf), V nbf x nbf; out has the leading dimension of the derivative density slices and
/// keeps its other rows. An atom outside 1 .. natoms, or one with more functions than the slice
/// has rows, is fatal. WDENFORKENAI is the same extraction (of the relaxed density).
void WDENFORS(const JobState& job, int atom, double s, ConstMatrixView v, MatrixView out);
void WDENFORKENAI(const JobState& job, int atom, double s, ConstMatrixView v, MatrixView out);
/// The same with V read from label 51 (ZWDENFORS) or 52 (ZWDENFORKENAI).
void ZWDENFORS(const JobState& job, int atom, double s, MatrixView out);
void ZWDENFORKENAI(const JobState& job, int atom, double s, MatrixView out);

/// A := A - 2 H_o diag(eps) H_o^T, eps the saved orbital energies.
void DER1ALMP2(const JobState& job, MatrixView a);
/// A := A + 2 H_o H_o^T.
void DENOCC(const JobState& job, MatrixView a);

}  // namespace torvex
