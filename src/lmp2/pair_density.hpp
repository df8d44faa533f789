#pragma once

#include "lmp2/dense.hpp"
#include "lmp2/jk_builder.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/pair_file.hpp"

namespace torvex {

// The unrelaxed pair density of local MP2 and what is made of it. For a pair domain L:
// S~_L = S~[L, L], P_L = Pv[:, L].
//
//   A = sum_(i >= k) P_L (C_ik S~_L T2 + C_ik^T S~_L T1) P_L^T,  T1 = f (4C_ik - 2C_ik^T), T2 = T1^T,
//       f = 1/2 for i = k, else 1                                             (virtual part)
//   N(l, k) = sum_j tr(S~[L2, L1] C_kj S~[L1, L2] T_jl),  T_jl = 4C_jl - 2C_jl^T,
//       C_kj over L1, C_jl over L2                                       (occupied coupling)
//   B = C_a N C_a^T,   P = A + A^T - B - B^T                                (the pair density)
//   Y = H^T (2J[P] - K[P]) H_o                                 (its orbital right-hand side)

/// F_loc = C_loc^T F C_loc (o x o).
lmp2::Matrix FOCKBOY(ConstMatrixView fock, ConstMatrixView localised);
/// Label 54 := F_loc in the leading o x o block of an nbf x nbf matrix, zero elsewhere.
void ZFOCKBOY(JobState& job);

/// One pair's share of A, gathered over the projected functions: A_p[L, L] += C S~_L T2 + C^T S~_L T1
/// (n_p x n_p; A = Pv A_p Pv^T once every pair is in).
void WDEND1(const ProjectedSpace& space, const PairMatrix& pair, const PairWeights& weights,
            lmp2::Matrix& projected);
/// The virtual part A.
lmp2::Matrix ZWDEND1(const ProjectedSpace& space, const PairAmplitudes& pairs);
/// N (n_c x n_c).
lmp2::Matrix coupling_matrix(const ProjectedSpace& space, const PairAmplitudes& pairs);
/// tr(S~[L2, L1] C_kj S~[L1, L2] T_jl), one term of N.
double RNIK(const ProjectedSpace& space, const PairMatrix& kj, const PairMatrix& jl,
            const lmp2::Matrix& t_jl);
/// N(l, k) := value (l, k 1-based).
void NLKMATRX(int l, int k, double value, lmp2::Matrix& n);
/// B = C_a N C_a^T.
lmp2::Matrix RUNU(ConstMatrixView correlated, const lmp2::Matrix& n);
/// P = A + A^T - B - B^T.
lmp2::Matrix WDENFRD12(const lmp2::Matrix& a, const lmp2::Matrix& b);
/// Y = H^T G H_o (nbf x o) for G = 2J - K.
lmp2::Matrix YMIFRD12(ConstMatrixView canonical, const lmp2::Matrix& g, int occupied);

/// Label 53 := N in rows 1 .. n_c of an nbf x n_c matrix (nothing is stored when n_c = 0).
void WRNIK(JobState& job, const lmp2::Matrix& n);
/// N from label 53 (an empty matrix when n_c = 0).
lmp2::Matrix RDNIK(const JobState& job, int correlated);
/// N, stored under label 53.
lmp2::Matrix MKNIK(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
/// B, with N stored under label 53 on the way.
lmp2::Matrix ZWDEND2(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
/// The pair density P (nbf x nbf).
lmp2::Matrix ZWDENFRD12(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);

}  // namespace torvex
