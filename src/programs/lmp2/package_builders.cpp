#include "programs/lmp2/package_builders.hpp"

#include "pseudospectral/jk_driver.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/driver/analytic_gradient.hpp"

namespace torvex {

namespace {

/// JKMAKE0(D): J and K, which it also leaves under labels 1001 and 1002.
CoulombExchange jkmake0(JobState& job, ConstMatrixView density) {
  return JKMAKE0(job, density);
}

/// The grid passes leave out the corrected quartets; their exact derivative is the analytic part
/// of the builder, which DER1BLMP2G runs beside them and prints as the corrections.
class CorrectionsInAnalyticPart final : public NearFieldGradient {
 public:
  void add(const JobState&, const JkLevels&, ConstMatrixView, ConstMatrixView, GridGradientTerms&) override {}
};

}  // namespace

Lmp2Builders grid_lmp2_builders() {
  Lmp2Builders builders;
  builders.jk = jkmake0;
  builders.two_electron.grid = [](JobState& job, ConstMatrixView a, ConstMatrixView b) {
    CorrectionsInAnalyticPart elsewhere;
    const GridGradientTerms terms = grid_jk_gradient(job, a, b, &elsewhere);
    return TwoElectronGradient{terms.coulomb, terms.exchange};
  };
  builders.two_electron.analytic_classes = [](JobState& job, ConstMatrixView a, ConstMatrixView b) {
    return analytic_correction_parts(job, build_levels(job).levels, a, b);
  };
  return builders;
}

Lmp2Builders analytic_lmp2_builders() {
  Lmp2Builders builders;
  builders.jk = jkmake0;
  builders.two_electron.analytic = [](JobState& job, ConstMatrixView a, ConstMatrixView b) {
    return exact_two_electron_gradient(job, a, b);
  };
  return builders;
}

Lmp2Builders package_lmp2_builders(const JobState& job) {
  return job.jk_mode.fully_analytic == 1 ? analytic_lmp2_builders() : grid_lmp2_builders();
}

}  // namespace torvex
