// One exact J/K build from the analytic integrals (every class, fully analytic) of a water
// cluster in 6-31G**, the density that of the lowest orbitals of the core Hamiltonian, or (the
// converged_ cases) that of one exact SCF's orbitals, kept in benchmarks/workloads/NAME.orbitals
// (the quartet bound reads the density, so a molecule's density is what it must meet).
// Counters: functions, and the four-centre quartets formed and those the bound left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

/// The density of `job` in the job's order; none when the converged fixture is missing.
std::optional<std::vector<double>> density_of(const JobState& job, const std::string& name, Density kind) {
  if (kind == Density::core_guess) return core_guess_density(job);
  return bench::converged_density(std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".orbitals",
                                  job.sizes.nbf);
}

/// A benchmark's job of workload `name` in 6-31G** and its density in the integrals' order, run in
/// a scratch folder of its own (the four-centre class spools its unit there), removed at the end.
class BuildCase {
 public:
  BuildCase(const std::string& name, Density kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-analytic-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    JobRequest request;
    request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
    request.basis = "6-31g**";
    built_ = build_job(request);
    std::filesystem::current_path(folder_);
    molecule_.emplace(*built_.state);
    n = static_cast<std::size_t>(built_.state->sizes.nbf);
    const std::optional<std::vector<double>> job_density = density_of(*built_.state, name, kind);
    if (job_density) density = molecule_->to_integral_order(ConstMatrixView(job_density->data(), n, n));
    settings.primitive_threshold = built_.state->keycut_settings[KeycutSetting::contraction_cutoff];
  }
  BuildCase(const BuildCase&) = delete;
  BuildCase& operator=(const BuildCase&) = delete;
  ~BuildCase() {
    close_all_units();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
  }

  /// Whether the density is there; else the case is skipped with a message.
  bool ready(benchmark::State& state) const {
    if (!density.empty()) return true;
    state.SkipWithError("no converged orbitals of this workload in benchmarks/workloads");
    return false;
  }
  /// One exact build of the density.
  CoulombExchange build(const FullyAnalyticSettings& with) const {
    return FULLY(molecule_->view(), ConstMatrixView(density.data(), n, n), analytic_boys_table(), with);
  }

  std::size_t n = 0;
  std::vector<double> density;     // the integrals' order; empty: no fixture
  FullyAnalyticSettings settings;  // the job's primitive cut-off, the default bound

 private:
  std::filesystem::path home_ = std::filesystem::current_path();
  std::filesystem::path folder_;
  BuiltJob built_;
  std::optional<JobMolecule> molecule_;
};

void analytic_build(benchmark::State& state, const std::string& name, Density kind) {
  const BuildCase c(name, kind);
  if (!c.ready(state)) return;
  QuartetScreenCounts counts;
  FullyAnalyticSettings settings = c.settings;
  settings.quartet_counts = &counts;
  for (auto _ : state) benchmark::DoNotOptimize(c.build(settings));
  const auto per_build = [&](std::int64_t count) {
    return static_cast<double>(count) / static_cast<double>(state.iterations());
  };
  state.counters["functions"] = static_cast<double>(c.n);
  state.counters["quartets_formed"] = per_build(counts.kept);
  state.counters["quartets_left_out"] = per_build(counts.skipped);
  state.counters["aabc_ket_pairs_left_out"] = per_build(counts.ket_pairs_skipped);
}

/// What the quartet bound changes: the build with it beside the build that forms every quartet, on
/// the same density. Counters: the largest change of J and of K relative to their largest element,
/// and that of the two-electron energy tr D (2J - K) (hartree, D = C C^T).
void screen_accuracy(benchmark::State& state, const std::string& name, Density kind) {
  const BuildCase c(name, kind);
  if (!c.ready(state)) return;
  FullyAnalyticSettings every = c.settings;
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
    const CoulombExchange screened = c.build(c.settings);
    const CoulombExchange all = c.build(every);
    double energy = 0;
    for (std::size_t e = 0; e < c.density.size(); ++e)
      energy += c.density[e] *
                (2 * (screened.coulomb[e] - all.coulomb[e]) - (screened.exchange[e] - all.exchange[e]));
    state.counters["coulomb_change"] = relative(screened.coulomb, all.coulomb);
    state.counters["exchange_change"] = relative(screened.exchange, all.exchange);
    state.counters["energy_change"] = std::abs(energy);
  }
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
