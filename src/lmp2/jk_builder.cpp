/*
 * Runs the supplied J/K builder, files both matrices on the strip store, and forms 2J - K either
 * from a fresh result or from the stored pair.
 */
#include "lmp2/jk_builder.hpp"

#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

CoulombExchange build_jk(JobState& job, const JkBuilder& builder, ConstMatrixView density) {
  CoulombExchange jk = builder(job, density);
  store(job, strip::coulomb, lmp2::Matrix(jk.coulomb_view()));
  store(job, strip::exchange, lmp2::Matrix(jk.exchange_view()));
  return jk;
}

lmp2::Matrix TWOJMK1(const lmp2::Matrix& coulomb, lmp2::Matrix exchange) {
  lmp2::scale(exchange, -1.0);
  lmp2::add(exchange, coulomb, 2.0);
  return exchange;
}

lmp2::Matrix two_j_minus_k(const CoulombExchange& jk) {
  return TWOJMK1(lmp2::Matrix(jk.coulomb_view()), lmp2::Matrix(jk.exchange_view()));
}

lmp2::Matrix ZTWOJMK(const JobState& job) {
  const int n = job.sizes.nbf;
  return TWOJMK1(stored(job, strip::coulomb, n, n), stored(job, strip::exchange, n, n));
}

}  // namespace torvex
