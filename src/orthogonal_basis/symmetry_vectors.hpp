#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Symmetry vectors of one shell type on one class of equivalent atoms. A vector has n = O M entries,
// entry (f - 1) M + m being Cartesian component m on the class atom at position f (the class in
// ascending atom number, the unique atom among them). Each vector transforms as one symmetry type:
// the projection of every component with the type's character row, orthogonalised among the
// projections of the same component class, the lcount longest kept, lcount from the character
// analysis (1/s2) sum_op fixed(op) tr R(op) chi(op). Type codes: 2t - 1 for a real type or the real
// member of a complex pair, 2t for its imaginary member.

struct SymmetryVectors {
  std::vector<double> vectors;  // n x count, column-major
  std::vector<std::int32_t> codes;
  int n = 0;
  int count = 0;
};

/// The class of the symmetry-unique atom a: its atoms in ascending order.
std::vector<int> atom_class(const JobState& job, int a);

/// nkeep spherical components of shell type L on the class of atom a: nkeep O vectors. Checks its
/// call and the character analysis (" Illegal call to zgetnusv : 1 " / ": 2 ", " Confusion in getsv ").
/// The projection itself, GETNUSV, is its body.
SymmetryVectors ZGETNUSV(const JobState& job, int a, int L, int nkeep);

/// X(offs(i) + off + m, k) += V((f - 1) M + m, k) for the class atom i at position f, m = 1..M,
/// k = 1..nv; offsets are 0-based function offsets per atom (index a - 1), X is 0-based.
void ADDSV(const JobState& job, int a, int M, const SymmetryVectors& v, int off, std::span<const int> offsets,
           MatrixView X);

}  // namespace torvex
