#pragma once

// The stand-in's canonical orthogonal basis of a job, as the program tests put it in place of
// onee's when they start from the stand-in's own matrices.

#include <vector>

#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "state/fixed_table.hpp"
#include "state/job_state.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex::testing {

/// X over the job's basis, nbf x nbf, the columns past the canonical orbitals zero.
inline std::vector<double> standin_orthogonal_basis(const JobState& job) {
  const standin::GaussianBasis basis = standin::basis_of_job(job);
  int columns = 0;
  std::vector<double> X = standin::orthogonal_basis(
      basis, standin::overlap_matrix(basis), job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
  X.resize(square_size(job.sizes.nbf), 0.0);
  return X;
}

/// X under its strip label and X^T under the transpose's, as onee leaves them.
inline void store_standin_orthogonal_basis(JobState& job) {
  const int n = job.sizes.nbf;
  const std::vector<double> X = standin_orthogonal_basis(job);
  std::vector<double> transposed(X.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) transposed[to_size(j + n * i)] = X[to_size(i + n * j)];
  int rows = n, columns = n;
  WRSTRIP(job, rows, columns, strip::orthogonal_basis, 0, X);
  WRSTRIP(job, rows, columns, strip::orthogonal_basis_transpose, 0, transposed);
}

}  // namespace torvex::testing
