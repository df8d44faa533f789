// The least-squares Q of the stand-in's fit sets against Q = w R: on the same grid it gives J and K
// closer to the exact ones, and the Q file written from the fit gives what the fit on the fly gives.

#include "grid_job_fixture.hpp"

#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/grid_fit_sets.hpp"
#include "support/two_electron_shells.hpp"

namespace torvex::standin {
namespace {

struct GridError {
  double coulomb = 0, exchange = 0, energy = 0;
};

GridError grid_error(JobState& job, const std::vector<double>& d, std::vector<double>* coulomb = nullptr) {
  const auto [j, k] = grid_coulomb_exchange(job, d);
  const ElectronRepulsion eri(basis_of_job(job));
  const auto [exact_j, exact_k] = eri.coulomb_exchange(d);
  GridError e;
  for (std::size_t x = 0; x < d.size(); ++x) {
    e.coulomb = std::max(e.coulomb, std::abs(j[x] - exact_j[x]));
    e.exchange = std::max(e.exchange, std::abs(k[x] - exact_k[x]));
    e.energy += d[x] * (2 * (j[x] - exact_j[x]) - (k[x] - exact_k[x]));
  }
  e.energy = std::abs(e.energy);
  if (coulomb != nullptr) *coulomb = j;
  return e;
}

constexpr int q_unit = q_file_unit_base + 1;

void open_q_file() {
  open_unit(q_unit, {.file = "fort.31", .form = FileForm::unformatted, .status = FileStatus::replace});
}

// Water at its converged density and the job's levels, on the coarse and the medium grid: the
// fitted Q (on the fly, Q mode 0) misses the exact J and K by less than Q = w R does, and the
// energy sum on the coarse grid by a fifth or less of what w R misses there (measured: 4.2e-7
// against 5.7e-6, where w R on the medium grid misses by 4.5e-7). The Q file of Q mode 1
// written from the same fit gives the same J.
TEST_F(GridJkJob, TheFittedQComesCloserToTheExactCoulombAndExchangeThanWeightedValues) {
  const std::vector<double> d = converged_density("water");
  for (const char* quality : {"coarse", "medium"}) {
    SCOPED_TRACE(quality);
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    const BuiltJob built = build_job(request);
    write_job(dir.string(), built);
    const std::vector<FitSetRecord> sets = grid_fit_sets(*built.state, built.grid);
    with_job(dir, [&](JobState& job) {
      const GridError weighted = grid_error(job, d);
      open_q_file();
      store_fit_sets(job, q_unit, sets);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 0;
      std::vector<double> on_the_fly, from_file;
      const GridError fitted = grid_error(job, d, &on_the_fly);
      std::printf("  %-6s  w R: max |dJ| %.2e  max |dK| %.2e  |dE| %.2e   fitted: %.2e  %.2e  %.2e\n",
                  quality, weighted.coulomb, weighted.exchange, weighted.energy, fitted.coulomb,
                  fitted.exchange, fitted.energy);
      EXPECT_LT(fitted.coulomb, weighted.coulomb);
      EXPECT_LT(fitted.exchange, weighted.exchange);
      if (std::string(quality) == "coarse") {
        EXPECT_LT(fitted.energy, weighted.energy / 5);
      }

      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      (void)grid_error(job, d, &from_file);
      double scale = 0;
      for (double v : on_the_fly) scale = std::max(scale, std::abs(v));
      for (std::size_t x = 0; x < d.size(); ++x) EXPECT_NEAR(from_file[x], on_the_fly[x], 1e-12 * scale) << x;
    });
  }
}

// The grid part of the two-electron gradient of water (6-31G**, levels (0, 0), the converged
// density) against the exact d/dR sum D D (2 (ab|cd) - (ac|bd)) of the reference integrals: with
// the Q file of the fit, whose derivative blocks are fitted over the atom's fit shells and its
// own derivative shells, the largest error is below that of Q = w R on both grids (measured:
// coarse 1.9e-3 against 7.8e-3, medium 4.2e-4 against 6.9e-4 hartree/bohr). Without the
// derivative shells in their fit the derivative blocks' Q tends to that of their projection on
// the basis, and the error was 2.
TEST_F(GridJkJob, TheFittedQGivesACloserTwoElectronGradientThanWeightedValues) {
  for (const char* quality : {"coarse", "medium"}) {
    SCOPED_TRACE(quality);
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.basis = "6-31g**";
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    const BuiltJob built = build_job(request);
    write_job(dir.string(), built);
    const std::vector<double> d = converged_density("water");
    with_job(dir, [&](JobState& job) {
      const auto n = to_size(job.sizes.nbf);
      ASSERT_EQ(d.size(), n * n);
      std::vector<reference::TwoElectronShell> shells;
      const BasisView view(job);
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (const Block& b : view.blocks(a))
          shells.push_back(reference::shell_of_block(
              b, a,
              {job.atom_geometry.xyz(to_size(a + 1), 1), job.atom_geometry.xyz(to_size(a + 1), 2),
               job.atom_geometry.xyz(to_size(a + 1), 3)}));
      const auto boys = reference::exact_boys();
      const std::vector<double> coulomb =
          reference::gradient_sum(shells, d, d, reference::Pairing::coulomb, boys);
      const std::vector<double> exchange =
          reference::gradient_sum(shells, d, d, reference::Pairing::exchange, boys);
      DERIV1(job, {});
      for (const CutoffSetInteger level : {CutoffSetInteger::jcor, CutoffSetInteger::kcor})
        job.cutoff_set_table.set_integers(static_cast<std::size_t>(level), cutoff_set_in_force(job)) = 0;
      const ConstMatrixView D(d.data(), n, n);
      const auto largest_error = [&](const GridGradientTerms& grid) {
        double worst = 0;
        for (int a = 0; a < job.sizes.natoms; ++a)
          for (int x = 0; x < 3; ++x) {
            const double exact = 4 * coulomb[to_size(3 * a + x)] - 2 * exchange[to_size(3 * a + x)];
            worst = std::max(worst, std::abs(grid.coulomb(a, x) + grid.exchange(a, x) - exact));
          }
        return worst;
      };
      const double weighted = largest_error(grid_jk_gradient(job, D, D));
      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      const double fitted = largest_error(grid_jk_gradient(job, D, D));
      std::printf("  %-6s  largest gradient error: w R %.2e, fitted %.2e hartree/bohr\n", quality, weighted,
                  fitted);
      EXPECT_LT(fitted, weighted);
    });
  }
}

}  // namespace
}  // namespace torvex::standin
