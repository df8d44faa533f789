// The pseudospectral J and K of a job written by the stand-in, on its own molecular grid, against
// the exact J and K of the same density: the error falls as the grid grows.

#include "grid_job_fixture.hpp"

namespace torvex::standin {
namespace {

/// The largest deviations of the grid J and K from the exact ones, and of the two-electron energy
/// sum D (2J - K).
struct GridError {
  double coulomb = 0, exchange = 0, energy = 0;
};

GridError grid_error(JobState& job, const std::vector<double>& d) {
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
  return e;
}

/// The closed-shell density C C^T of the converged orbitals of a case.
std::vector<double> converged_density(const std::string& name) {
  const testing::CaseResult r = testing::solve_case(name);
  const int n = r.nbf;
  const BuiltJob built = build_job(testing::case_spec(testing::read_case(name)));
  const int occupied = built.state->ham_shell_counts.electron_count / 2;
  std::vector<double> d(to_size(n * n), 0.0);
  for (int o = 0; o < occupied; ++o)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        d[to_size(a + n * b)] += r.scf.orbitals[to_size(a + n * o)] * r.scf.orbitals[to_size(b + n * o)];
  return d;
}

TEST_F(GridJkJob, WaterConvergesToTheExactCoulombAndExchangeAsTheGridGrows) {
  const std::vector<double> d = converged_density("water");
  std::vector<GridError> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    JobSpec spec = testing::case_spec(testing::read_case("water"));
    spec.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), spec);
    with_job(dir, [&](JobState& job) { errors.push_back(grid_error(job, d)); });
    std::printf("  %-6s  max |dJ| %.2e  max |dK| %.2e  |dE| %.2e hartree\n", quality, errors.back().coulomb,
                errors.back().exchange, errors.back().energy);
  }
  for (std::size_t q = 1; q < errors.size(); ++q) {
    EXPECT_LT(errors[q].coulomb, errors[q - 1].coulomb);
    EXPECT_LT(errors[q].exchange, errors[q - 1].exchange);
  }
  EXPECT_LT(errors.back().energy, 1e-3);
}

}  // namespace
}  // namespace torvex::standin
