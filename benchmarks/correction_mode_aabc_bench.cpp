// The correction build at jcor 5, kcor 2 of a water cluster in 6-31G** (the J/K corrections of
// an ordinary pseudospectral iteration), with the three-centre class by the new path and, for
// comparison, by the old one. The density is a random symmetric matrix. Counters: functions, the
// CPU seconds of the (aa|bc) class and its share of the build,
// and whether the job's (aa|bc) far form is on.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "records/units.hpp"
#include "runtime/timer.hpp"
#include "standin/job_builder.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"

namespace torvex::standin {
namespace {

void correction_build(benchmark::State& state, const std::string& name, bool old_path) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "torvex-correction-bench-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  JobRequest request;
  request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
  request.basis = "6-31g**";
  BuiltJob built = build_job(request);
  std::filesystem::current_path(folder);
  const JobState& job = *built.state;
  const JobMolecule molecule(job);
  const auto n = static_cast<std::size_t>(job.sizes.nbf);
  std::vector<double> density(n * n);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-0.1, 0.1);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i) density[i + n * j] = density[j + n * i] = value(random);
  const std::vector<double> d = molecule.to_integral_order(ConstMatrixView(density.data(), n, n));

  // The job's settings, as the correction entry takes them.
  const NearPairFlags near = SPREAD(job);
  KetPairScreening screening;
  screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
  screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
  CorrectionSettings settings{{5, 2, 0}, near,
                              screening, job.keycut_settings[KeycutSetting::contraction_cutoff],
                              {},        TrunkBounds::words};
  const PairScreeningFile estimates(job);
  settings.screening.estimate = estimates.estimate();
  if (job.keycut_settings[KeycutSetting::far_form_accuracy] > 0)
    settings.far_form = aabc_far_form(job.keycut_settings[KeycutSetting::far_form_accuracy]);
  settings.old_aabc_path = old_path;
  ClassTimes times;
  settings.times = &times;

  double total = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    benchmark::DoNotOptimize(
        PARTLY(molecule.view(), ConstMatrixView(d.data(), n, n), analytic_boys_table(), settings));
    total += cpu_seconds() - start;
  }
  const double aabc = times.classes[2].user;
  state.counters["functions"] = static_cast<double>(n);
  state.counters["aabc_seconds"] = aabc / static_cast<double>(state.iterations());
  state.counters["aabc_share"] = total > 0 ? aabc / total : 0.0;
  state.counters["far_form"] = settings.far_form.enabled ? 1.0 : 0.0;
  close_all_units();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
}

BENCHMARK_CAPTURE(correction_build, water16_new_path, std::string("water16"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_build, water16_old_path, std::string("water16"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
