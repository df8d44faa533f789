#include "programs/lmp2/package_builders.hpp"

#include <algorithm>
#include <vector>

#include "pseudospectral/jk_driver.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {

namespace {

lmp2::Matrix square_of(std::span<const double> values, int n) {
  lmp2::Matrix m(n, n);
  std::copy(values.begin(), values.end(), m.data());
  return m;
}

lmp2::Matrix read_square(const JobState& job, int label) {
  const int n = job.sizes.nbf;
  lmp2::Matrix m(n, n);
  RDSTRIP(job, n, n, label, 0, m.span());
  return m;
}

}  // namespace

Lmp2Builders grid_lmp2_builders() {
  Lmp2Builders builders;
  builders.jk = [](JobState& job, ConstMatrixView density) {
    JKMAKE0(job, density);
    return CoulombExchange{read_square(job, coulomb_label), read_square(job, exchange_label)};
  };
  builders.two_electron.grid = [](JobState& job, ConstMatrixView a, ConstMatrixView b) {
    const GridGradientTerms terms = grid_jk_gradient(job, a, b);
    return TwoElectronGradient{terms.coulomb, terms.exchange};
  };
  return builders;
}

Lmp2Builders analytic_lmp2_builders() {
  Lmp2Builders builders;
  builders.jk = [](JobState& job, ConstMatrixView density) {
    const ExactCoulombExchange exact = exact_coulomb_exchange(job, density);
    return CoulombExchange{square_of(exact.coulomb, exact.nbf), square_of(exact.exchange, exact.nbf)};
  };
  return builders;
}

Lmp2Builders package_lmp2_builders(const JobState& job) {
  return job.jk_mode.fully_analytic == 1 ? analytic_lmp2_builders() : grid_lmp2_builders();
}

}  // namespace torvex
