#include "lmp2/jk_builder.hpp"

#include "lmp2/stored.hpp"

namespace torvex {

CoulombExchange build_jk(JobState& job, const JkBuilder& builder, ConstMatrixView density) {
  CoulombExchange jk = builder(job, density);
  store(job, coulomb_label, jk.coulomb);
  store(job, exchange_label, jk.exchange);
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
  return two_j_minus_k({stored(job, coulomb_label, n, n), stored(job, exchange_label, n, n)});
}

}  // namespace torvex
