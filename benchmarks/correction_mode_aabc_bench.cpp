// The correction build at jcor 5, kcor 2 of a water cluster in 6-31G** (the J/K corrections of
// an ordinary pseudospectral iteration), with the three-centre class by the new path and, for
// comparison, by the old one; and the same corrections' derivative in both orders of the matrices
// (one walk, as the gradient takes them). The density and the request matrix are random
// symmetric matrices, or for the build the molecule's core-guess density (that of a grid build's
// benchmark). Counters: functions, the CPU seconds of the (aa|bc) class and its share of
// the build, and whether the (aa|bc) far form is on (the old path has none in derivative mode).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "core_guess_density.hpp"
#include "records/units.hpp"
#include "runtime/timer.hpp"
#include "standin/job_builder.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"

namespace torvex::standin {
namespace {

/// The job of a workload in its own folder, a random symmetric matrix in the integrals' order, and
/// the correction settings that the correction entry takes from the job.
struct BenchJob {
  std::filesystem::path home, folder;
  BuiltJob built;
  std::optional<JobMolecule> molecule;
  std::size_t n = 0;
  std::optional<NearPairFlags> near;
  std::optional<PairScreeningFile> estimates;

  explicit BenchJob(const std::string& name) : home(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "torvex-correction-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    JobRequest request;
    request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
    request.basis = "6-31g**";
    built = build_job(request);
    std::filesystem::current_path(folder);
    molecule.emplace(*built.state);
    n = static_cast<std::size_t>(built.state->sizes.nbf);
    near.emplace(SPREAD(*built.state));
    estimates.emplace(*built.state);
  }
  ~BenchJob() {
    close_all_units();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }
  BenchJob(const BenchJob&) = delete;
  BenchJob& operator=(const BenchJob&) = delete;

  std::vector<double> random_matrix(unsigned seed) const {
    std::vector<double> m(n * n);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-0.1, 0.1);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i <= j; ++i) m[i + n * j] = m[j + n * i] = value(random);
    return molecule->to_integral_order(ConstMatrixView(m.data(), n, n));
  }
  CorrectionSettings settings(bool old_path, bool far_form) const {
    const JobState& job = *built.state;
    KetPairScreening screening;
    screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
    screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
    CorrectionSettings s{{5, 2, 0}, *near,
                         screening, job.keycut_settings[KeycutSetting::contraction_cutoff],
                         {},        TrunkBounds::words};
    s.screening.estimate = estimates->estimate();
    if (far_form && job.keycut_settings[KeycutSetting::far_form_accuracy] > 0)
      s.far_form = aabc_far_form(job.keycut_settings[KeycutSetting::far_form_accuracy]);
    s.old_aabc_path = old_path;
    return s;
  }
};

void report(benchmark::State& state, const BenchJob& job, const ClassTimes& times, double total,
            const CorrectionSettings& settings) {
  const double aabc = times.classes[2].user;
  state.counters["functions"] = static_cast<double>(job.n);
  state.counters["aabc_seconds"] = aabc / static_cast<double>(state.iterations());
  state.counters["aabc_share"] = total > 0 ? aabc / total : 0.0;
  state.counters["far_form"] = settings.far_form.enabled ? 1.0 : 0.0;
}

void correction_build(benchmark::State& state, const std::string& name, bool old_path,
                      bool molecular_density = false) {
  const BenchJob job(name);
  const std::vector<double> d = molecular_density
                                    ? job.molecule->to_integral_order(ConstMatrixView(
                                          core_guess_density(*job.built.state).data(), job.n, job.n))
                                    : job.random_matrix(7);
  CorrectionSettings settings = job.settings(old_path, true);
  ClassTimes times;
  settings.times = &times;
  double total = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    benchmark::DoNotOptimize(PARTLY(job.molecule->view(), ConstMatrixView(d.data(), job.n, job.n),
                                    analytic_boys_table(), settings));
    total += cpu_seconds() - start;
  }
  report(state, job, times, total, settings);
}

void correction_derivative(benchmark::State& state, const std::string& name, bool old_path, bool far_form) {
  const BenchJob job(name);
  const std::vector<double> x = job.random_matrix(7), y = job.random_matrix(8);
  const ConstMatrixView X(x.data(), job.n, job.n), Y(y.data(), job.n, job.n);
  CorrectionSettings settings = job.settings(old_path, far_form);
  ClassTimes times;
  settings.times = &times;
  double total = 0;
  for (auto _ : state) {
    GradientParts parts;
    const double start = cpu_seconds();
    PARTLY(job.molecule->view(), {X, Y, Y, true}, analytic_boys_table(), settings, parts);
    total += cpu_seconds() - start;
    benchmark::DoNotOptimize(parts);
  }
  report(state, job, times, total, settings);
}

BENCHMARK_CAPTURE(correction_build, water16_new_path, std::string("water16"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_build, water16_core_guess, std::string("water16"), false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_build, water16_old_path, std::string("water16"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_derivative, water16_new_path, std::string("water16"), false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_derivative, water16_new_path_exact, std::string("water16"), false, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(correction_derivative, water16_old_path, std::string("water16"), true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
