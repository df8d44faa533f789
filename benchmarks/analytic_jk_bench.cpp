// One exact J/K build from the analytic integrals (every class, fully analytic) of a water
// cluster in 6-31G**, the density that of the lowest orbitals of the core Hamiltonian, or (the
// converged_ cases) that of one exact SCF's orbitals, kept in benchmarks/workloads/NAME.orbitals
// (the quartet bound reads the density, so a molecule's density is what it must meet).
// Counters: functions, and the four-centre quartets formed and those the bound left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "converged_density.hpp"
#include "core_guess_density.hpp"
#include "records/units.hpp"
#include "standin/job_builder.hpp"
#include "storage/job_state_file.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"

namespace torvex::standin {
namespace {

/// Which density a build meets.
enum class Density { core_guess, converged };

/// The density of `job` in the job's order; a missing fixture skips the case.
std::optional<std::vector<double>> density_of(const JobState& job, const std::string& name, Density kind) {
  if (kind == Density::core_guess) return core_guess_density(job);
  return bench::converged_density(std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".orbitals",
                                  job.sizes.nbf);
}

void analytic_build(benchmark::State& state, const std::string& name, Density kind) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-analytic-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);  // the four-centre class spools its unit here
  const auto n = static_cast<std::size_t>(built.state->sizes.nbf);
  const JobMolecule molecule(*built.state);
  const std::optional<std::vector<double>> job_density = density_of(*built.state, name, kind);
  if (!job_density) {
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
    state.SkipWithError(("no converged orbitals of " + name + " in benchmarks/workloads").c_str());
    return;
  }
  const std::vector<double> density = molecule.to_integral_order(ConstMatrixView(job_density->data(), n, n));
  QuartetScreenCounts counts;
  FullyAnalyticSettings settings;
  settings.primitive_threshold = built.state->keycut_settings[KeycutSetting::contraction_cutoff];
  settings.quartet_counts = &counts;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        FULLY(molecule.view(), ConstMatrixView(density.data(), n, n), analytic_boys_table(), settings));
  state.counters["functions"] = static_cast<double>(n);
  state.counters["quartets_formed"] =
      static_cast<double>(counts.kept) / static_cast<double>(state.iterations());
  state.counters["quartets_left_out"] =
      static_cast<double>(counts.skipped) / static_cast<double>(state.iterations());
  state.counters["aabc_ket_pairs_left_out"] =
      static_cast<double>(counts.ket_pairs_skipped) / static_cast<double>(state.iterations());
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

/// What the quartet bound changes: the build with it beside the build that forms every quartet, on
/// the same density. Counters: the largest change of J and of K relative to their largest element,
/// and that of the two-electron energy tr D (2J - K) (hartree, D = C C^T).
void screen_accuracy(benchmark::State& state, const std::string& name, Density kind) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-analytic-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);
  const auto n = static_cast<std::size_t>(built.state->sizes.nbf);
  const JobMolecule molecule(*built.state);
  const std::optional<std::vector<double>> job_density = density_of(*built.state, name, kind);
  if (!job_density) {
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
    state.SkipWithError(("no converged orbitals of " + name + " in benchmarks/workloads").c_str());
    return;
  }
  const std::vector<double> density = molecule.to_integral_order(ConstMatrixView(job_density->data(), n, n));
  FullyAnalyticSettings settings;
  settings.primitive_threshold = built.state->keycut_settings[KeycutSetting::contraction_cutoff];
  FullyAnalyticSettings every = settings;
  every.quartet_threshold = 0;
  const auto relative = [](const std::vector<double>& a, const std::vector<double>& b) {
    double change = 0, largest = 0;
    for (std::size_t e = 0; e < a.size(); ++e) {
      change = std::max(change, std::abs(a[e] - b[e]));
      largest = std::max(largest, std::abs(b[e]));
    }
    return change / largest;
  };
  for (auto _ : state) {
    const CoulombExchange screened =
        FULLY(molecule.view(), ConstMatrixView(density.data(), n, n), analytic_boys_table(), settings);
    const CoulombExchange all =
        FULLY(molecule.view(), ConstMatrixView(density.data(), n, n), analytic_boys_table(), every);
    double energy = 0;
    for (std::size_t e = 0; e < density.size(); ++e)
      energy += density[e] *
                (2 * (screened.coulomb[e] - all.coulomb[e]) - (screened.exchange[e] - all.exchange[e]));
    state.counters["coulomb_change"] = relative(screened.coulomb, all.coulomb);
    state.counters["exchange_change"] = relative(screened.exchange, all.exchange);
    state.counters["energy_change"] = std::abs(energy);
  }
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(screen_accuracy, water8, std::string("water8"), Density::core_guess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(screen_accuracy, water16, std::string("water16"), Density::core_guess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(screen_accuracy, converged_water16, std::string("water16"), Density::converged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_CAPTURE(analytic_build, water8, std::string("water8"), Density::core_guess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, water16, std::string("water16"), Density::core_guess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, water32, std::string("water32"), Density::core_guess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, converged_water16, std::string("water16"), Density::converged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(analytic_build, converged_water32, std::string("water32"), Density::converged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
