/*
 * Builds the densities that need J and K of an LMP2 density, and stores or returns the results.
 * Each build replaces the stored J and K, so after TOTWDENFORS those labels belong to the density
 * of ZWDEN1FRZG.
 */
#include "lmp2/jk_densities.hpp"

#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/pair_density.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2/zvector_densities.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;

void YMIFRBD123(JobState& job, const JkBuilder& jk, const PairTables& tables, const PairAmplitudes& pairs) {
  const Matrix density = ZWDENFRD12(job, tables, pairs);
  const Matrix g = two_j_minus_k(build_jk(job, jk, density));
  const int n = job.sizes.nbf;
  store(job, strip::lmp2_y,
        YMIFRD12(stored(job, strip::canonical_orbitals, n, n), g, job.orbital_counts.occupied));
}

Matrix ZWDEN6FRZ(JobState& job, const JkBuilder& jk) {
  const Matrix z_density = ZWDEN1FRZG(job);
  // The returned J and K are dropped, so later steps can reach them only through the stored
  // labels; this call must come before WDEN6FRZ.
  build_jk(job, jk, z_density);
  Matrix w = WDEN6FRZ(job, DENVALENCE(job));
  lmp2::symmetrise(w);
  return w;
}

void TOTWDENFORS(JobState& job, const JkBuilder& jk, const PairTables& tables, const PairAmplitudes& pairs) {
  const int n = job.sizes.nbf;
  Matrix w = stored(job, strip::energy_weighted_density, n, n);
  lmp2::add(w, A2FROMS1(job, pairs));
  lmp2::add(w, A2FROMS23(job, tables, pairs), -1.0);
  lmp2::add(w, ZWDENSFROCC(job));
  lmp2::add(w, ZWDEN2FRZ(job), -1.0);
  lmp2::add(w, ZWDEN6FRZ(job, jk), -1.0);
  lmp2::add(w, stored(job, strip::projected_w, n, n));
  // Symmetrising is linear, so one pass over the sum serves all terms, including any that are not
  // symmetric by themselves.
  lmp2::symmetrise(w);
  store(job, strip::energy_weighted_density, w);
}

}  // namespace torvex
