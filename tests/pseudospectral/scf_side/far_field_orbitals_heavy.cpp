// `torvex-job orbitals --jk grid --far-field` on a stand-in water job: the SCF converges with J from
// the Coulomb-only driver and its far field, to the energy of the plain grid build well within
// the grid's own error.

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
  // What onee hands over: X under label 1 and the core Hamiltonian under 17.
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
        int rows = n, cols = n;
        WRSTRIP(job, rows, cols, 1, 0, X);
        WRSTRIP(job, rows, cols, 17, 0, H);
        // The far field runs with the grid alone, no near-field corrections.
        for (const CutoffSetInteger level : {CutoffSetInteger::jcor, CutoffSetInteger::kcor})
          job.cutoff_set_table.set_integers(static_cast<std::size_t>(level), 1) = 0;
      },
      true);
  const auto energy = [&](const OrbitalRequest& orbitals) {
    EXPECT_EQ(solve_job_orbitals(dir.string(), orbitals), 0);
    double e = 0;
    with_job(dir, [&](JobState& job) { e = job.scf_energies.term1; });
    return e;
  };
  const double plain = energy({.jk = "grid"});
  const double far = energy({.jk = "grid", .far_field = true});
  std::printf("  grid %.10f  with the far field %.10f  exact %.10f\n", plain, far, own.scf.energy);
  // The coarse grid is 6e-4 hartree from the exact energy. The far field replaces about a twentieth
  // of the Coulomb energy (some 46 hartree) to 2e-5 of itself, so it moves the energy by a few 1e-5:
  // well within the grid's error.
  const double grid_error = std::abs(plain - own.scf.energy);
  EXPECT_GT(grid_error, 1e-4);
  EXPECT_GT(std::abs(far - plain), 0.0);
  EXPECT_LT(std::abs(far - plain), 0.1 * grid_error);
}

}  // namespace
}  // namespace torvex::standin
