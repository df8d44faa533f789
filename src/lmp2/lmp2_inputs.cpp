#include "lmp2/lmp2_inputs.hpp"

#include "lmp2/stored.hpp"

namespace torvex {

ProjectedMatrices read_projected_space(const JobState& job) {
  const int n = job.sizes.nbf;
  const int np = job.lmp2_sizes.projected_virtual_count;
  return {stored(job, projector_label, n, np), stored(job, projected_overlap_label, n, np),
          stored(job, projected_fock_label, n, np)};
}

lmp2::Matrix correlated_orbitals(const JobState& job, const PairTables& tables) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix localised = stored(job, localised_orbitals_label, n, tables.occupied());
  return lmp2::Matrix(lmp2::column_block(localised, tables.offset(), tables.correlated()));
}

lmp2::Matrix correlated_fock(const JobState& job, const PairTables& tables) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix local = stored(job, local_fock_label, n, tables.occupied());
  return lmp2::Matrix(local.view().block(to_size(tables.offset()), to_size(tables.offset()),
                                         to_size(tables.correlated()), to_size(tables.correlated())));
}

lmp2::Matrix occupied_orbitals(const JobState& job) {
  return stored(job, canonical_orbitals_label, job.sizes.nbf, job.orbital_counts.occupied);
}

}  // namespace torvex
