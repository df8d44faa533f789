#include "lmp2/jk_builder.hpp"

#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

CoulombExchange build_jk(JobState& job, const JkBuilder& builder, ConstMatrixView density) {
  CoulombExchange jk = builder(job, density);
  store(job, strip::coulomb, jk.coulomb);
  store(job, strip::exchange, jk.exchange);
  return jk;
}

lmp2::Matrix two_j_minus_k(const CoulombExchange& jk) {
  lmp2::Matrix g = jk.exchange;
  lmp2::scale(g, -1.0);
  lmp2::add(g, jk.coulomb, 2.0);
  return g;
}

lmp2::Matrix ZTWOJMK(const JobState& job) {
  const int n = job.sizes.nbf;
  return two_j_minus_k({stored(job, strip::coulomb, n, n), stored(job, strip::exchange, n, n)});
}

}  // namespace torvex
