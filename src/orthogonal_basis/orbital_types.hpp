#pragma once

#include <array>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Symmetry types of orbitals on the orthogonal basis, whose columns (the SOs) come grouped by
// type: type t owns nsybf(t) consecutive SOs after those of types 1..t-1.

/// How many orbitals fall into each symmetry type, kept from one count to the next.
class SymmetryPopulation {
 public:
  /// Reads the orbitals (nbf x orbital_counts(4), label 23) into c and counts each type's
  /// population, n(t) = trunc(sum over its SOs and the orbitals of c^2 + 0.5). compare = 0 starts
  /// a new reference; otherwise a change from the previous counts prints a warning. Returns
  /// whether it warned.
  bool EVECNT(const JobState& job, std::span<double> c, int compare);
  const std::vector<int>& counts() const { return counts_; }

 private:
  std::vector<int> counts_;
};

/// Reads the nbf x nbf matrix under `label` into f, zeroes every element between SOs of different
/// types, and stores it back. Returns the largest magnitude removed.
double SYMZERO(JobState& job, int label, std::span<double> f);

/// How far the orbitals of GETMOSY depart from their types: the largest squared coefficient
/// outside the assigned type (-1 when there is none), its orbital and the type it lies in.
struct SymmetryDeviation {
  double largest = -1;
  int orbital = 0;
  int type = 0;
};

/// imosy(m) for m = m1..m2: the type of the SO with the largest squared coefficient c(k, m)
/// (the first on ties; -1 for an SO dropped for its small overlap eigenvalue). An orbital with no
/// non-zero coefficient stops the run. Does nothing when zero_integrals_mode is 1 or m1 > m2.
SymmetryDeviation GETMOSY(JobState& job, int m1, int m2, ConstMatrixView c);

}  // namespace torvex
