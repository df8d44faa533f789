// One exact J/K build from the analytic integrals (every class, fully analytic) of a water
// cluster in 6-31G**, the density a random symmetric matrix (the build does not screen on the
// density, so its cost does not depend on it). Counter: functions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "records/units.hpp"
#include "standin/job_builder.hpp"
#include "storage/job_state_file.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::standin {
namespace {

void analytic_build(benchmark::State& state, const std::string& name) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-analytic-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);  // the four-centre class spools its unit here
  const auto n = static_cast<std::size_t>(built.state->sizes.nbf);
  std::vector<double> density(n * n);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-0.1, 0.1);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i) density[i + n * j] = density[j + n * i] = value(random);
  for (auto _ : state)
    benchmark::DoNotOptimize(exact_coulomb_exchange(*built.state, ConstMatrixView(density.data(), n, n)));
  state.counters["functions"] = static_cast<double>(n);
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(analytic_build, water8, std::string("water8"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, water16, std::string("water16"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, water32, std::string("water32"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
