// J alone from the SCF-side driver (JKCALL through scf_coulomb_exchange) of a water cluster on
// the stand-in's default (medium) grid at the job's own correction levels, with the multipole far
// field in place of the distant potential integrals and without it. The density is that of the
// core-Hamiltonian guess; the counter max_dJ is the largest error of J against the exact J of the
// analytic integral driver, far_change the largest change the far field makes to J.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "pseudospectral/scf_side/scf_jk_drivers.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "storage/job_state_file.hpp"
#include "storage/work_files.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::standin {
namespace {

/// A grid job of a water cluster in STO-3G in a fresh folder, entered, with its state read, its
/// work files open and the density of the core-Hamiltonian guess.
struct FarFieldJob {
  std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::path folder;
  std::unique_ptr<JobState> job;
  std::vector<double> density;

  explicit FarFieldJob(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-far-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    JobRequest request;
    request.xyz_file = std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
    request.basis = "sto-3g";
    create_job((folder / "job").string(), request);
    std::filesystem::current_path(folder / "job");
    MEMINIT(MemorySettings{});
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    job = make_job_state();
    READIT(*job);
    job->grid_block_lists.q_mode(1) = 2;  // Q = w R, the Q of its recorded figures
    INITIO(work_file_sizes(*job));
    const GaussianBasis basis = basis_of_job(*job);
    std::vector<double> H = attraction_matrix(basis, attracting_charges(*job));
    const std::vector<double> T = kinetic_matrix(basis);
    for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
    ScfInput in;
    in.nbf = basis.nbf;
    const std::vector<double> X = orthogonal_basis(basis, overlap_matrix(basis), 6, 1e-6, in.columns);
    in.X = X;
    in.H = H;
    in.occupied = job->ham_shell_counts.electron_count / 2;
    const ScfResult r = closed_shell_scf(in);
    const auto n = to_size(basis.nbf);
    density.assign(n * n, 0.0);
    for (std::size_t o = 0; o < to_size(in.occupied); ++o)
      for (std::size_t b = 0; b < n; ++b)
        for (std::size_t a = 0; a < n; ++a)
          density[a + n * b] += r.orbitals[a + n * o] * r.orbitals[b + n * o];
  }
  ~FarFieldJob() {
    close_all_units();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }
};

void coulomb_build(benchmark::State& state, const std::string& name, bool far_field) {
  FarFieldJob g(name);
  const auto n = to_size(g.job->sizes.nbf);
  const ConstMatrixView d(g.density.data(), n, n);
  g.job->jk_mode.fully_analytic = 0;
  g.job->job_flags.dft = far_field ? 1 : 0;
  const std::array<ConstMatrixView, 1> densities = {d};
  std::vector<double> J;
  for (auto _ : state) J = std::move(scf_coulomb_exchange(*g.job, densities, true, false)[0].coulomb);
  const std::vector<double> exact = exact_coulomb_exchange(*g.job, d).coulomb;
  double dj = 0;
  for (std::size_t x = 0; x < exact.size(); ++x) dj = std::max(dj, std::abs(J[x] - exact[x]));
  state.counters["functions"] = static_cast<double>(n);
  state.counters["max_dJ"] = dj;
  if (!far_field) return;
  // What the far field changes: J of the same build without it, outside the timing.
  g.job->job_flags.dft = 0;
  const std::vector<double> plain =
      std::move(scf_coulomb_exchange(*g.job, densities, true, false)[0].coulomb);
  double change = 0;
  for (std::size_t x = 0; x < plain.size(); ++x) change = std::max(change, std::abs(J[x] - plain[x]));
  state.counters["far_change"] = change;
}

BENCHMARK_CAPTURE(coulomb_build, water32_far_field, std::string("water32"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(coulomb_build, water32_plain, std::string("water32"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace torvex::standin
