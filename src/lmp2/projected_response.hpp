#pragma once

#include <span>

#include "lmp2/dense.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/pair_file.hpp"

namespace torvex {

// How the LMP2 energy answers a rotation of the occupied orbitals through the projected virtual
// space Pv = 1 - C_o C_o^T S. Each term gives G (nbf x o, the orbital gradient before the H^T) and
// W = C_o X (nbf x nbf, its energy-weighted density), X (o x nbf) gathered over the domains.
// For a pair (a, b) over its list L: T~ = 4C_ab - 2C_ab^T, T- = 4C_ab^T - 2C_ab, SP = S Pv,
// FP = F Pv, OS = C_o^T SP, OF = C_o^T FP, SC = S C_o.
//
//   second order (all ordered pairs (i, k)):
//     M_S = C S~_L T- + T- S~_L C,   M_F = T- F~_L C + C F~_L T-,   Q = OF[:, L] M_S + OS[:, L] M_F
//     X[:, L] += Q,   G += S[:, L] Q^T + FP[:, L] M_S SC[L, :] + SP[:, L] M_F SC[L, :]
//   Fock-coupled (all triples (i, k, j), f = F_a(i, j), L1 the list of (i, k), L2 that of (j, k)):
//     R = Z10 f S~[L2, L1] Z8 + Z9 f S~[L2, L1] Z7,   Q = OS[:, L2] R
//     X[:, L1] += Q,   G += S[:, L1] Q^T + SP[:, L2] R SC[L1, :]
//     with (Z7, Z8, Z9, Z10) = (T~_ik, T-_ik, C_kj, C_jk) (3A) or (C_ik, C_ki, T~_kj, T-_kj) (3B).
//
// Label 55 is W = -W2 + W3A + W3B; label 58 is H^T (-G2 + G3A + G3B) with, in columns c0 + 1 ..
// o, H^T G_N U added: G_N = -F C_a (N + N^T), U = C_a^T S H[:, c0 + 1 .. o].

/// The AO and orbital matrices the terms are made of.
struct ResponseInputs {
  ConstMatrixView overlap;          // S
  ConstMatrixView fock;             // F
  ConstMatrixView occupied;         // C_o, nbf x o
  ProjectedSpace space;             // Pv, S~, F~
  ConstMatrixView correlated_fock;  // F_a, n_c x n_c
};

/// The products of the space that every pair of one loop selects from.
struct SpaceProducts {
  lmp2::Matrix sp;  // S Pv (nbf x n_p)
  lmp2::Matrix fp;  // F Pv (nbf x n_p)
  lmp2::Matrix os;  // C_o^T S Pv (o x n_p)
  lmp2::Matrix of;  // C_o^T F Pv (o x n_p)
  lmp2::Matrix sc;  // S C_o (nbf x o)
};
/// All five, for the second-order term.
SpaceProducts USFUSF(const ResponseInputs& inputs);
/// SP, OS and SC only, for the Fock-coupled terms (fp and of stay empty).
SpaceProducts USUS(const ResponseInputs& inputs);

/// The factors of one domain list L of length d: the selection E_L (d x nbf, E_L(q, L(q)) = 1, so
/// that X E_L puts the columns of X into the columns L), SC[L, :] (d x o) and S[:, L] (nbf x d).
struct DomainFactors {
  lmp2::Matrix selection;
  lmp2::Matrix sc;
  lmp2::Matrix s;
};
DomainFactors GSUS(std::span<const int> list, ConstMatrixView sc, ConstMatrixView overlap);

/// One term: G (nbf x o) and W (nbf x nbf).
struct ResponseTerm {
  lmp2::Matrix g;
  lmp2::Matrix w;
};

ResponseTerm BUIFRVD2(const ResponseInputs& inputs, const PairAmplitudes& pairs);
ResponseTerm BUIFRVD3A(const ResponseInputs& inputs, const PairAmplitudes& pairs);
ResponseTerm BUIFRVD3B(const ResponseInputs& inputs, const PairAmplitudes& pairs);
/// A + A^T (n x n).
lmp2::Matrix SYMNIK(const lmp2::Matrix& a);
/// F C_a M (nbf x n_c), M = N + N^T.
lmp2::Matrix FUNIK(ConstMatrixView fock, ConstMatrixView correlated, const lmp2::Matrix& m);
/// Z_N = F C_a (N + N^T).
lmp2::Matrix BUIFRD2(ConstMatrixView fock, ConstMatrixView correlated, const lmp2::Matrix& n);
/// H^T (G_N U), U = C_a^T S H[:, offset .. offset + m - 1] (nbf x m).
lmp2::Matrix YMLHF(const lmp2::Matrix& g_n, ConstMatrixView overlap, ConstMatrixView canonical,
                   ConstMatrixView correlated, int offset, int m);

/// Y(:, offset + c) += T(:, c), c = 1 .. m (T nbf x m).
void ADDYMI(MatrixView y, int offset, ConstMatrixView t);
/// H^T G (nbf x o) for the canonical orbitals H.
lmp2::Matrix YMIFRV(ConstMatrixView canonical, ConstMatrixView g);
/// The same with H from label 1003.
lmp2::Matrix YMIFRV(const JobState& job, ConstMatrixView g);

/// Y_v and W of all terms.
struct ProjectedResponse {
  lmp2::Matrix y;  // label 58
  lmp2::Matrix w;  // label 55
};
ProjectedResponse projected_response(const ResponseInputs& inputs, ConstMatrixView canonical,
                                     ConstMatrixView correlated, const lmp2::Matrix& n, int offset,
                                     const PairAmplitudes& pairs);

/// Labels 55 and 58 from the stored matrices (54 and 53 included).
void BUIFRVB(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
/// Label 50 := 50 + 58 + 30 (nbf x o).
void HFVIBYMIADD(JobState& job);

}  // namespace torvex
