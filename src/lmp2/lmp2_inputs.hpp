#pragma once

#include "lmp2/dense.hpp"
#include "lmp2/pair_file.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The matrices that the LMP2 density builders share lie on the strip store under the LMP2 labels
// of storage/strip_labels.hpp; the localised orbitals hold correlated position i in column c0 + i.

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
/// F_a(r, s) = F_loc(c0 + r, c0 + s), r, s = 1 .. n_c, of F_loc (nbf x o, c0 = offset).
lmp2::Matrix RDFOCKBOY(ConstMatrixView local_fock, int offset, int correlated);
/// F_a from label 54.
lmp2::Matrix correlated_fock(const JobState& job, const PairTables& tables);
/// A(:, 1 .. o) := B(:, 1 .. o): the first o columns of B, with its rows.
lmp2::Matrix SETHFORB(ConstMatrixView b, int occupied);
/// H_o: the first o columns of label 1003.
lmp2::Matrix occupied_orbitals(const JobState& job);

}  // namespace torvex
