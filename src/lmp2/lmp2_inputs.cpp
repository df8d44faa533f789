#include "lmp2/lmp2_inputs.hpp"

#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

ProjectedMatrices read_projected_space(const JobState& job) {
  const int n = job.sizes.nbf;
  const int np = job.lmp2_sizes.projected_virtual_count;
  return {stored(job, strip::projector, n, np), stored(job, strip::projected_overlap, n, np),
          stored(job, strip::projected_fock, n, np)};
}

lmp2::Matrix correlated_orbitals(const JobState& job, const PairTables& tables) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix localised = stored(job, strip::localised_orbitals, n, tables.occupied());
  return lmp2::Matrix(lmp2::column_block(localised, tables.offset(), tables.correlated()));
}

lmp2::Matrix correlated_fock(const JobState& job, const PairTables& tables) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix local = stored(job, strip::local_fock, n, tables.occupied());
  return lmp2::Matrix(local.view().block(to_size(tables.offset()), to_size(tables.offset()),
                                         to_size(tables.correlated()), to_size(tables.correlated())));
}

lmp2::Matrix occupied_orbitals(const JobState& job) {
  return stored(job, strip::canonical_orbitals, job.sizes.nbf, job.orbital_counts.occupied);
}

}  // namespace torvex
