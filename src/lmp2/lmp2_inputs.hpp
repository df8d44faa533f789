#pragma once

#include "lmp2/dense.hpp"
#include "lmp2/pair_file.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The matrices that the LMP2 density builders share, by strip label: S (2), F (4), the canonical
// orbitals H (1003, occupied columns first), the localised occupied orbitals C_loc (1004, nbf x o,
// correlated position i in column c0 + i), the projected virtual coefficients Pv (1005) with their
// overlap S~ = Pv^T S Pv (1010) and Fock matrix F~ = Pv^T F Pv (1012), and F_loc = C_loc^T F C_loc
// (the leading o x o block of 54).

inline constexpr int overlap_label = 2;
inline constexpr int fock_label = 4;
inline constexpr int canonical_orbitals_label = 1003;
inline constexpr int localised_orbitals_label = 1004;
inline constexpr int projector_label = 1005;
inline constexpr int projected_overlap_label = 1010;
inline constexpr int projected_fock_label = 1012;
inline constexpr int local_fock_label = 54;

/// The projected virtual space: Pv, S~ and F~ (nbf x n_p each; S~ and F~ indexed by projected
/// functions).
struct ProjectedSpace {
  ConstMatrixView coefficients;
  ConstMatrixView overlap;
  ConstMatrixView fock;
};

/// The three matrices as stored.
struct ProjectedMatrices {
  lmp2::Matrix coefficients;
  lmp2::Matrix overlap;
  lmp2::Matrix fock;
  ProjectedSpace view() const { return {coefficients, overlap, fock}; }
};
ProjectedMatrices read_projected_space(const JobState& job);

/// C_a: the correlated columns c0 + 1 .. c0 + n_c of label 1004.
lmp2::Matrix correlated_orbitals(const JobState& job, const PairTables& tables);
/// F_a(i, j) = F_loc(c0 + i, c0 + j), i, j = 1 .. n_c, from label 54.
lmp2::Matrix correlated_fock(const JobState& job, const PairTables& tables);
/// H_o: the first o columns of label 1003.
lmp2::Matrix occupied_orbitals(const JobState& job);

}  // namespace torvex
