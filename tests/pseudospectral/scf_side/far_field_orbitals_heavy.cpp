// `torvex-job orbitals --jk grid --far-field` on a stand-in water job, at its own correction levels
// (5, 2) and with the grid alone: the SCF converges with J from the Coulomb-only driver and its far
// field, to the energy of the plain grid build well within the grid's own error of the exact one.

#include "standin/cutoff_levels.hpp"
#include "standin/grid_job_fixture.hpp"
#include "standin/orbitals.hpp"

namespace torvex::standin {
namespace {

TEST_F(GridJkJob, OrbitalsWithTheFarFieldStayWithinTheGridsAccuracy) {
  const testing::CaseResult own = testing::solve_case("water");
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  // Q = w R: the grid's error is the measure here, and the reasoning below is that of w R's. The
  // far field's shift does not depend on Q (2.25e-7 at (5, 2) and 4.5e-5 without corrections with
  // either), but the fitted Q of the default job brings the grid within 1.5e-6 of the exact energy
  // at (5, 2), where the shift is then 15 % of the grid's error.
  // What onee hands over: X under label 1 and the core Hamiltonian under 17.
  const auto prepare = [&](int jcor, int kcor) {
    with_job(
        dir,
        [&](JobState& job) {
          const GaussianBasis basis = basis_of_job(job);
          const std::vector<double> S = overlap_matrix(basis);
          const int n = job.sizes.nbf;
          int columns = 0;
          std::vector<double> X =
              orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
          X.resize(to_size(n * n), 0.0);
          std::vector<double> H = own.H;
          use_weighted_values(job);
          int rows = n, cols = n;
          WRSTRIP(job, rows, cols, 1, 0, X);
          WRSTRIP(job, rows, cols, 17, 0, H);
          job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                            standin::cutoff_set_in_force(job)) = jcor;
          job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor),
                                            standin::cutoff_set_in_force(job)) = kcor;
        },
        true);
  };
  const auto energy = [&](const OrbitalRequest& orbitals) {
    EXPECT_EQ(solve_job_orbitals(dir.string(), orbitals), 0);
    double e = 0;
    with_job(dir, [&](JobState& job) { e = job.scf_energies.term1; });
    return e;
  };
  for (const auto& [jcor, kcor] : {std::pair{5, 2}, std::pair{0, 0}}) {
    SCOPED_TRACE(jcor);
    prepare(jcor, kcor);
    const double plain = energy({.jk = "grid"});
    const double far = energy({.jk = "grid", .far_field = true});
    std::printf("  levels (%d, %d): grid %.12f  with the far field %.12f  exact %.12f\n", jcor, kcor, plain,
                far, own.scf.energy);
    // The coarse grid is about 5e-6 hartree from the exact energy with the corrections, 3e-4
    // without. The far field replaces about a twentieth of the Coulomb energy (some 46 hartree) to
    // about 1e-6 of itself, and with the corrections only the part the grid keeps: it moves the
    // energy by a few 1e-5 at most. With the corrections that is a tenth of the grid's error;
    // without them the grid's tails, where the far field acts, hold as many points as its valence
    // region, and the far field's shift (4.5e-5) is no longer small beside the grid's error, but
    // its energy stays within that error of the exact one.
    const double grid_error = std::abs(plain - own.scf.energy);
    EXPECT_GT(grid_error, 1e-6);
    if (jcor == 0) {
      EXPECT_GT(std::abs(far - plain), 0.0);  // the far field took part
      EXPECT_LT(std::abs(far - plain), 1e-4);
      EXPECT_LT(std::abs(far - own.scf.energy), grid_error);
    } else {
      EXPECT_LT(std::abs(far - plain), 0.1 * grid_error);
    }
  }
}

}  // namespace
}  // namespace torvex::standin
