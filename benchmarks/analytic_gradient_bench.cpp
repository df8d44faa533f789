// One exact two-electron gradient of two fixed densities (every class differentiated, fully
// analytic: two derivative passes with the roles exchanged) of a water cluster in 6-31G**, the
// densities random symmetric matrices (nothing screens on them). Counter: functions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "records/units.hpp"
#include "standin/job_builder.hpp"
#include "two_electron/driver/analytic_gradient.hpp"

namespace torvex::standin {
namespace {

std::vector<double> random_symmetric(std::size_t n, unsigned seed) {
  std::vector<double> m(n * n);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-0.1, 0.1);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i) m[i + n * j] = m[j + n * i] = value(random);
  return m;
}

void analytic_gradient(benchmark::State& state, const std::string& name) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-gradient-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);  // the four-centre class spools its unit here
  const auto n = static_cast<std::size_t>(built.state->sizes.nbf);
  const std::vector<double> a = random_symmetric(n, 7), b = random_symmetric(n, 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(exact_two_electron_gradient(*built.state, ConstMatrixView(a.data(), n, n),
                                                         ConstMatrixView(b.data(), n, n)));
  state.counters["functions"] = static_cast<double>(n);
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(analytic_gradient, water8, std::string("water8"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
