// The least-squares Q of the stand-in's fit sets against Q = w R: on the same grid it gives J and K
// closer to the exact ones, and the Q file written from the fit gives what the fit on the fly gives.

#include "grid_job_fixture.hpp"

#include "pseudospectral/grid_values/q_matrices.hpp"
#include "standin/grid_fit_sets.hpp"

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

}  // namespace
}  // namespace torvex::standin
