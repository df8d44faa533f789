/*
 * Reads the stored matrices that the LMP2 density builders share and cuts out the correlated or
 * occupied parts.
 */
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
  // The block is only a view into the local matrix, so it is copied into an owning one before that
  // matrix goes out of scope.
  return lmp2::Matrix(lmp2::column_block(localised, tables.offset(), tables.correlated()));
}

lmp2::Matrix RDFOCKBOY(ConstMatrixView local_fock, int offset, int correlated) {
  // The same offset applies to rows and columns: offset 2 with 3 correlated orbitals takes the
  // 0-based indices 2 to 4 of both.
  return lmp2::Matrix(
      local_fock.block(to_size(offset), to_size(offset), to_size(correlated), to_size(correlated)));
}

lmp2::Matrix correlated_fock(const JobState& job, const PairTables& tables) {
  // Stored with nbf rows, though only rows within the correlated range are kept.
  const lmp2::Matrix local = stored(job, strip::local_fock, job.sizes.nbf, tables.occupied());
  return RDFOCKBOY(local, tables.offset(), tables.correlated());
}

lmp2::Matrix SETHFORB(ConstMatrixView b, int occupied) {
  return lmp2::Matrix(lmp2::column_block(b, 0, occupied));
}

lmp2::Matrix occupied_orbitals(const JobState& job) {
  return stored(job, strip::canonical_orbitals, job.sizes.nbf, job.orbital_counts.occupied);
}

}  // namespace torvex
