// One exact two-electron gradient of two fixed densities (every class differentiated, fully
// analytic: two derivative passes with the roles exchanged) of a water cluster in 6-31G**, both
// densities that of the core Hamiltonian's lowest orbitals (the four-centre class bounds its
// quartets by them). Counter: functions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core_guess_density.hpp"
#include "records/units.hpp"
#include "standin/job_builder.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"

namespace torvex::standin {
namespace {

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
  const std::vector<double> a = core_guess_density(*built.state), b = a;
  for (auto _ : state)
    benchmark::DoNotOptimize(exact_two_electron_gradient(*built.state, ConstMatrixView(a.data(), n, n),
                                                         ConstMatrixView(b.data(), n, n)));
  state.counters["functions"] = static_cast<double>(n);
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

/// What the quartet bound changes in the gradient: both role orders with it beside both without it,
/// on the same densities. Counter: the largest change of a Coulomb or exchange component of 4 and
/// -2 times the class sums (hartree/bohr), and the four-centre quartets formed and left out.
void gradient_screen_accuracy(benchmark::State& state, const std::string& name) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-gradient-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);
  const auto n = static_cast<std::size_t>(built.state->sizes.nbf);
  const JobMolecule molecule(*built.state);
  const std::vector<double> job_density = core_guess_density(*built.state);
  const std::vector<double> d = molecule.to_integral_order(ConstMatrixView(job_density.data(), n, n));
  const ConstMatrixView view(d.data(), n, n);
  QuartetScreenCounts counts;
  const auto gradient = [&](double threshold, QuartetScreenCounts* tally) {
    FullyAnalyticSettings settings;
    settings.primitive_threshold = built.state->keycut_settings[KeycutSetting::contraction_cutoff];
    settings.derivative_quartet_threshold = threshold;
    settings.quartet_counts = tally;
    GradientParts parts;
    FULLY(molecule.view(), DerivativeMatrices{view, view, view, true}, analytic_boys_table(), settings,
          parts);
    return combined_gradient(parts);
  };
  for (auto _ : state) {
    const TwoElectronGradient screened = gradient(derivative_quartet_screen_threshold, &counts);
    const TwoElectronGradient every = gradient(0, nullptr);
    double change = 0;
    for (std::size_t e = 0; e < screened.coulomb.values.size(); ++e)
      change = std::max({change, std::abs(screened.coulomb.values[e] - every.coulomb.values[e]),
                         std::abs(screened.exchange.values[e] - every.exchange.values[e])});
    state.counters["gradient_change"] = change;
  }
  state.counters["quartets_formed"] = static_cast<double>(counts.kept);
  state.counters["quartets_left_out"] = static_cast<double>(counts.skipped);
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(gradient_screen_accuracy, water8, std::string("water8"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_CAPTURE(analytic_gradient, water8, std::string("water8"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
