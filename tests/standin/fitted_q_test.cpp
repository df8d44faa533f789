// The least-squares Q of the stand-in's fit sets against Q = w R: on the same grid it gives J and K
// closer to the exact ones, and the Q file written from the fit gives what the fit on the fly gives.

#include <algorithm>
#include <string>
#include <utility>

#include "grid_job_fixture.hpp"
#include "support/files.hpp"

#include "gradient/derivative_basis.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/grid_fit_sets.hpp"

namespace torvex::standin {
namespace {

constexpr int q_unit = q_file_unit_base + 1;

void open_q_file() {
  open_unit(q_unit, {.file = "fort.31", .form = FileForm::unformatted, .status = FileStatus::replace});
}

// Water and methane at their converged densities and the job's levels, on the coarse and the
// medium grid: the fitted Q (on the fly, Q mode 0) misses the exact J and K by less than Q = w R
// does, and the energy sum too. Methane's hydrogens, 3.36 bohr apart, must be in one another's
// fit: with the bonded neighbours alone (3 bohr) its K on the medium grid missed by 3.5e-6 where
// w R misses by 2.7e-6 (4.0e-7 with them). The Q file of Q mode 1 written from the same fit gives
// the same J.
TEST_F(GridJkJob, TheFittedQComesCloserToTheExactCoulombAndExchangeThanWeightedValues) {
  for (const auto& [molecule, quality] : {std::pair{"water", "coarse"}, std::pair{"water", "medium"},
                                          std::pair{"methane", "coarse"}, std::pair{"methane", "medium"}}) {
    SCOPED_TRACE(std::string(molecule) + ", " + quality);
    const std::vector<double> d = converged_density(molecule);
    JobRequest request = testing::case_request(testing::read_case(molecule));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / (std::string(molecule) + "-" + quality);
    const BuiltJob built = build_job(request);
    write_job(dir.string(), built);
    const std::vector<FitSetRecord> sets = grid_fit_sets(*built.state, built.grid);
    with_job(dir, [&](JobState& job) {
      use_weighted_values(job);
      const GridError weighted = grid_error(job, d);
      open_q_file();
      store_fit_sets(job, q_unit, sets);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 0;
      const GridError fitted = grid_error(job, d);
      std::printf("  %-7s %-6s  w R: max |dJ| %.2e  max |dK| %.2e  |dE| %.2e   fitted: %.2e  %.2e  %.2e\n",
                  molecule, quality, weighted.coulomb, weighted.exchange, weighted.energy, fitted.coulomb,
                  fitted.exchange, fitted.energy);
      EXPECT_LT(fitted.coulomb, weighted.coulomb);
      EXPECT_LT(fitted.exchange, weighted.exchange);
      EXPECT_LT(fitted.energy, weighted.energy);

      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      const std::vector<double> from_file = grid_coulomb_exchange(job, d).coulomb;
      double scale = 0;
      for (double v : fitted.grid_coulomb) scale = std::max(scale, std::abs(v));
      for (std::size_t x = 0; x < d.size(); ++x)
        EXPECT_NEAR(from_file[x], fitted.grid_coulomb[x], 1e-12 * scale) << x;
    });
  }
}

// The grid part of the two-electron gradient of water (6-31G**, levels (0, 0), the converged
// density) against the exact d/dR sum D D (2 (ab|cd) - (ac|bd)) of the reference integrals: with
// the Q file of the fit, whose derivative blocks are fitted over the atom's fit shells and its
// own derivative shells, the largest error is below that of Q = w R on both grids (measured:
// coarse 1.9e-3 against 7.8e-3, medium 4.2e-4 against 6.9e-4 hartree/bohr). Without the
// derivative shells in their fit the derivative blocks' Q tends to that of their projection on
// the basis, and the error was 2. The fit sets of the job with its derivative blocks give the same
// gradient on the fly.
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
      const auto [coulomb, exchange] = reference_gradient(job, d);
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
      use_weighted_values(job);
      const double weighted = largest_error(grid_jk_gradient(job, D, D));
      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      const GridGradientTerms from_file = grid_jk_gradient(job, D, D);
      const double fitted = largest_error(from_file);
      std::printf("  %-6s  largest gradient error: w R %.2e, fitted %.2e hartree/bohr\n", quality, weighted,
                  fitted);
      EXPECT_LT(fitted, weighted);

      // The fit sets of the job with its derivative blocks, on the fly: the same gradient.
      const std::vector<FitSetRecord> sets = grid_fit_sets(job, built.grid);
      open_q_file();
      store_fit_sets(job, q_unit, sets);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 0;
      const GridGradientTerms on_the_fly = grid_jk_gradient(job, D, D);
      // The two forms of one Q differ by rounding only: 1e-11 of the largest term.
      double scale = 0;
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x)
          scale = std::max({scale, std::abs(from_file.coulomb(a, x)), std::abs(from_file.exchange(a, x))});
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x) {
          EXPECT_NEAR(on_the_fly.coulomb(a, x), from_file.coulomb(a, x), 1e-11 * scale) << a << " " << x;
          EXPECT_NEAR(on_the_fly.exchange(a, x), from_file.exchange(a, x), 1e-11 * scale) << a << " " << x;
        }
    });
  }
}

// The set-up's refresh before a program that builds on the grid. A job of `torvex-job new` holds
// its fit sets (Q mode 0), and nothing is written again; once other sets took their words, as
// lmp2gda's function sets do, the job's sets are written again: the file and the words `new` wrote.
// A job with its derivative blocks gets sets that hold its derivative functions too.
TEST_F(GridJkJob, TheSetUpWritesTheFitSetsAgainWhereOtherSetsTookTheirWords) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::string fits = ::torvex::testing::read_file(dir / "fort.31");
  int sets = 0, listed = 0, first_atom = 0;
  with_job(dir, [&](JobState& job) {
    EXPECT_EQ(job.grid_block_lists.q_mode(1), 0);
    EXPECT_EQ(job.zmatrix_state.fit_set_count, job.sizes.natoms);  // one set an atom
    EXPECT_EQ(job.sizes.derivative_basis_4, job.sizes.nbf);        // each function in one set
    sets = job.zmatrix_state.fit_set_count;
    listed = job.sizes.derivative_basis_4;
    first_atom = job.basis_indices.naf(1);
  });
  EXPECT_FALSE(refresh_fit_sets(dir.string()));

  with_job(
      dir,
      [](JobState& job) {
        job.zmatrix_state.fit_set_count = 4;
        job.function_index_lists.set_pointers(2) = 3;
      },
      true);
  EXPECT_TRUE(refresh_fit_sets(dir.string()));
  EXPECT_EQ(::torvex::testing::read_file(dir / "fort.31"), fits);
  with_job(dir, [&](JobState& job) {
    EXPECT_EQ(job.zmatrix_state.fit_set_count, sets);
    EXPECT_EQ(job.sizes.derivative_basis_4, listed);
    EXPECT_EQ(job.function_index_lists.set_pointers(2), first_atom);
  });

  with_job(
      dir, [](JobState& job) { DERIV1(job, {}); }, true);
  EXPECT_TRUE(refresh_fit_sets(dir.string()));
  with_job(dir, [&](JobState& job) { EXPECT_GT(job.sizes.derivative_basis_4, listed); });
  EXPECT_FALSE(refresh_fit_sets(dir.string()));
}

}  // namespace
}  // namespace torvex::standin
