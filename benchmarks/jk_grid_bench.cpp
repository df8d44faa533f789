// One pseudospectral J/K build (JKMAKE0) of a water cluster on the stand-in's default (medium)
// grid at the job's own correction levels, or at levels (0, 0), in STO-3G or 6-31G**, beside the exact J and
// K of the same density from the analytic integral driver. The density is that of the core-Hamiltonian guess,
// or (water16_631gss_converged) that of SCF steps with the exact J and K. far_field_build: the same density
// with J from a Coulomb-only build that takes the multipole far field and K from an exchange-only build.
// Counters: functions, grid blocks, the atom pairs the set-up leaves out, the set-up's seconds (`torvex-job
// new`: the grid, its Q and the cut-off sets; the build's time with the set-up included is the sum), and the
// largest error of J and K and of D (2J - K) against the exact build.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid_kernels/coulomb_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/pair_block_products.hpp"

#include "gradient/derivative_basis.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/scf_side/scf_jk_drivers.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "standin/molecular_grid.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::standin {
namespace {

std::string workload(const std::string& name) {
  return std::string(TORVEX_BENCHMARK_DIR) + "/workloads/" + name + ".xyz";
}

/// A grid job of `name` in a fresh folder, entered, with its state read and work files open.
struct GridJob {
  std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::path folder;
  std::unique_ptr<JobState> job;
  std::vector<double> density;
  double setup_seconds = 0;  // what create_job took

  /// With `fitted`, the job as `torvex-job new` makes it: the set-up writes the least-squares fit
  /// sets (fort.31) and the job takes its Q from them on the fly (Q mode 0); without, Q = w R
  /// (Q mode 2) and no fit sets.
  explicit GridJob(const std::string& name, const std::string& basis = "sto-3g", bool fitted = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-jk-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    JobRequest request;
    request.xyz_file = workload(name);
    request.basis = basis;
    const auto start = std::chrono::steady_clock::now();
    const BuiltJob built = build_job(request);
    if (!fitted) built.state->grid_block_lists.q_mode(1) = 2;
    write_job((folder / "job").string(), built);
    setup_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::current_path(folder / "job");
    MEMINIT(MemorySettings{});
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    job = make_job_state();
    READIT(*job);
    INITIO(work_file_sizes(*job));
    density = guess_density();
  }
  ~GridJob() {
    close_all_units();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }

  /// C C^T of the lowest orbitals of the core Hamiltonian.
  std::vector<double> guess_density() const {
    const GaussianBasis basis = basis_of_job(*job);
    const std::vector<double> S = overlap_matrix(basis);
    std::vector<double> H = attraction_matrix(basis, attracting_charges(*job));
    const std::vector<double> T = kinetic_matrix(basis);
    for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
    int m = 0;
    const std::vector<double> X = orthogonal_basis(basis, S, 6, 1e-6, m);
    ScfInput in;
    in.nbf = basis.nbf;
    in.columns = m;
    in.H = H;
    in.X = X;
    in.occupied = job->ham_shell_counts.electron_count / 2;
    const ScfResult r = closed_shell_scf(in);
    return occupied_density(r.orbitals, basis.nbf, in.occupied);
  }

  static std::vector<double> occupied_density(const std::vector<double>& c, int n, int occupied) {
    std::vector<double> d(to_size(n * n), 0.0);
    for (int o = 0; o < occupied; ++o)
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) d[to_size(a + n * b)] += c[to_size(a + n * o)] * c[to_size(b + n * o)];
    return d;
  }

  /// The density of SCF steps from the core guess with the exact J and K, F = H + 2J - K, the
  /// Fock matrix extrapolated over the last eight steps by the commutator F D S - S D F (DIIS),
  /// until no element of D moves by more than 1e-7 (at most 40 steps; the last move is printed).
  std::vector<double> converged_density() const {
    const GaussianBasis basis = basis_of_job(*job);
    const int n = basis.nbf;
    const auto N = to_size(n);
    const std::vector<double> S = overlap_matrix(basis);
    std::vector<double> H = attraction_matrix(basis, attracting_charges(*job));
    const std::vector<double> T = kinetic_matrix(basis);
    for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
    int m = 0;
    const std::vector<double> X = orthogonal_basis(basis, S, 6, 1e-6, m);
    const int occupied = job->ham_shell_counts.electron_count / 2;
    const auto product = [](const std::vector<double>& a, const std::vector<double>& b, std::size_t r,
                            std::size_t k, std::size_t c, bool transpose_a) {
      std::vector<double> out(r * c, 0.0);
      for (std::size_t j = 0; j < c; ++j)
        for (std::size_t l = 0; l < k; ++l)
          for (std::size_t i = 0; i < r; ++i)
            out[i + r * j] += (transpose_a ? a[l + k * i] : a[i + r * l]) * b[l + k * j];
      return out;
    };
    std::vector<double> d = density;
    std::vector<std::vector<double>> focks, errors;
    double moved = 0;
    for (int step = 0; step < 40; ++step) {
      const CoulombExchange jk = exact_coulomb_exchange(*job, ConstMatrixView(d.data(), N, N));
      std::vector<double> f(H);
      for (std::size_t x = 0; x < f.size(); ++x) f[x] += 2 * jk.coulomb[x] - jk.exchange[x];
      const std::vector<double> fds = product(product(f, d, N, N, N, false), S, N, N, N, false);
      std::vector<double> e(N * N);
      for (std::size_t c = 0; c < N; ++c)
        for (std::size_t r = 0; r < N; ++r) e[r + N * c] = fds[r + N * c] - fds[c + N * r];
      focks.push_back(f);
      errors.push_back(e);
      if (focks.size() > 8) {
        focks.erase(focks.begin());
        errors.erase(errors.begin());
      }
      // min |sum c_k e_k| with sum c_k = 1: the bordered system, by Gaussian elimination.
      const std::size_t k = focks.size();
      std::vector<double> b((k + 1) * (k + 1), 0.0), rhs(k + 1, 0.0);
      for (std::size_t p = 0; p < k; ++p) {
        for (std::size_t q = 0; q < k; ++q)
          for (std::size_t x = 0; x < N * N; ++x) b[p + (k + 1) * q] += errors[p][x] * errors[q][x];
        b[p + (k + 1) * k] = b[k + (k + 1) * p] = -1.0;
      }
      rhs[k] = -1.0;
      for (std::size_t c = 0; c <= k; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r <= k; ++r)
          if (std::abs(b[r + (k + 1) * c]) > std::abs(b[pivot + (k + 1) * c])) pivot = r;
        for (std::size_t x = 0; x <= k; ++x) std::swap(b[c + (k + 1) * x], b[pivot + (k + 1) * x]);
        std::swap(rhs[c], rhs[pivot]);
        for (std::size_t r = c + 1; r <= k; ++r) {
          const double factor = b[r + (k + 1) * c] / b[c + (k + 1) * c];
          for (std::size_t x = c; x <= k; ++x) b[r + (k + 1) * x] -= factor * b[c + (k + 1) * x];
          rhs[r] -= factor * rhs[c];
        }
      }
      std::vector<double> coefficient(k + 1, 0.0);
      for (std::size_t c = k + 1; c-- > 0;) {
        double v = rhs[c];
        for (std::size_t x = c + 1; x <= k; ++x) v -= b[c + (k + 1) * x] * coefficient[x];
        coefficient[c] = v / b[c + (k + 1) * c];
      }
      std::vector<double> extrapolated(N * N, 0.0);
      for (std::size_t p = 0; p < k; ++p)
        for (std::size_t x = 0; x < N * N; ++x) extrapolated[x] += coefficient[p] * focks[p][x];
      // F' = X^T F X, its eigenvectors C' and C = X C'.
      const auto M = to_size(m);
      std::vector<double> fp = product(X, product(extrapolated, X, N, N, M, false), M, N, M, true);
      symmetric_eigen(fp, m);
      const std::vector<double> c = product(X, fp, N, M, M, false);
      const std::vector<double> next = occupied_density(c, n, occupied);
      moved = 0;
      for (std::size_t x = 0; x < d.size(); ++x) moved = std::max(moved, std::abs(next[x] - d[x]));
      d = next;
      if (moved < 1e-7) break;
    }
    std::printf("  the converged density's last step moved it by %.1e\n", moved);
    return d;
  }
};

/// The counters of a grid build against the exact J and K of the same density: functions, blocks,
/// the set-up's seconds, the atom pairs the set-up leaves out, and the largest error of J, K and of
/// D (2J - K).
void error_counters(benchmark::State& state, GridJob& g, const CoulombExchange& jk) {
  state.counters["functions"] = g.job->sizes.nbf;
  state.counters["blocks"] = g.job->grid_catalog.grid_block_count(1);
  state.counters["setup_s"] = g.setup_seconds;
  int skipped = 0;
  for (int i = 1; i <= g.job->sizes.natoms; ++i)
    for (int j = 1; j < i; ++j) skipped += g.job->rcut_table.pair_skip_flags(to_size(i), to_size(j));
  state.counters["skipped_pairs"] = skipped;
  const int n = g.job->sizes.nbf;
  const CoulombExchange exact =
      exact_coulomb_exchange(*g.job, ConstMatrixView(g.density.data(), to_size(n), to_size(n)));
  const std::vector<double>& J = exact.coulomb;
  const std::vector<double>& K = exact.exchange;
  double dj = 0, dk = 0, de = 0;
  for (std::size_t x = 0; x < J.size(); ++x) {
    dj = std::max(dj, std::abs(jk.coulomb[x] - J[x]));
    dk = std::max(dk, std::abs(jk.exchange[x] - K[x]));
    de += g.density[x] * (2 * (jk.coulomb[x] - J[x]) - (jk.exchange[x] - K[x]));
  }
  state.counters["max_dJ"] = dj;
  state.counters["max_dK"] = dk;
  state.counters["dE"] = std::abs(de);
}

void grid_build(benchmark::State& state, const std::string& name, bool plain,
                const std::string& basis = "sto-3g", bool converged = false, bool fitted = false) {
  GridJob g(name, basis, fitted);
  if (converged) g.density = g.converged_density();
  if (plain) {
    const auto at = [&](CutoffSetInteger i) -> std::int32_t& {
      return g.job->cutoff_set_table.set_integers(static_cast<std::size_t>(i),
                                                  standin::cutoff_set_in_force(*g.job));
    };
    at(CutoffSetInteger::jcor) = at(CutoffSetInteger::kcor) = 0;
  }
  CoulombExchange jk;
  for (auto _ : state) jk = grid_coulomb_exchange(*g.job, g.density);
  error_counters(state, g, jk);
}

/// The build as `torvex-job orbitals --far-field` makes it: J from a Coulomb-only build of the
/// SCF-side driver with the multipole far field, K from an exchange-only build (a build that wants
/// exchange never takes the far field). Extra counters: the seconds of each of the two builds.
void far_field_build(benchmark::State& state, const std::string& name, const std::string& basis) {
  GridJob g(name, basis);
  const auto n = to_size(g.job->sizes.nbf);
  const std::array<ConstMatrixView, 1> density = {ConstMatrixView(g.density.data(), n, n)};
  CoulombExchange jk;
  double coulomb_seconds = 0, exchange_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    jk.nbf = g.job->sizes.nbf;
    jk.coulomb = std::move(
        scf_coulomb_exchange(*g.job, scf_problem(*g.job, density, true, false, JkRoute::grid, true))[0]
            .coulomb);
    const auto middle = std::chrono::steady_clock::now();
    jk.exchange = std::move(
        scf_coulomb_exchange(*g.job, scf_problem(*g.job, density, false, true, JkRoute::grid))[0].exchange);
    coulomb_seconds = std::chrono::duration<double>(middle - start).count();
    exchange_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
  }
  state.counters["coulomb_s"] = coulomb_seconds;
  state.counters["exchange_s"] = exchange_seconds;
  error_counters(state, g, jk);
}

void exact_build(benchmark::State& state, const std::string& name) {
  GridJob g(name);
  const int n = g.job->sizes.nbf;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        exact_coulomb_exchange(*g.job, ConstMatrixView(g.density.data(), to_size(n), to_size(n))));
  state.counters["functions"] = n;
}

BENCHMARK_CAPTURE(grid_build, water16, std::string("water16"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water16_levels_0_0, std::string("water16"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(exact_build, water16, std::string("water16"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water3_631gss, std::string("water3"), false, std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water8_631gss, std::string("water8"), false, std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(far_field_build, water8_631gss, std::string("water8"), std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water8_631gss_fitted, std::string("water8"), false, std::string("6-31g**"),
                  false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water16_631gss, std::string("water16"), false, std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(far_field_build, water16_631gss, std::string("water16"), std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water16_631gss_fitted, std::string("water16"), false, std::string("6-31g**"),
                  false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water16_631gss_converged, std::string("water16"), false, std::string("6-31g**"),
                  true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water16_631gss_converged_fitted, std::string("water16"), false,
                  std::string("6-31g**"), true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water32_631gss, std::string("water32"), false, std::string("6-31g**"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water32_631gss_fitted, std::string("water32"), false, std::string("6-31g**"),
                  false, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water32, std::string("water32"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_build, water32_levels_0_0, std::string("water32"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(exact_build, water32, std::string("water32"))->Unit(benchmark::kMillisecond)->Iterations(1);

/// Leaves the corrected quartets out, so that only the grid's derivative passes are timed.
class NoCorrections final : public NearFieldGradient {
 public:
  void add(const JobState&, const JkLevels&, ConstMatrixView, ConstMatrixView, GridGradientTerms&) override {}
};

/// The two derivative passes of the grid gradient of the LMP2 programs, apart: the grid's part
/// (grid_jk_gradient without the corrections) and the exact derivative of the corrected quartets,
/// for the guess density against itself. Counter: the largest gradient element.
void grid_gradient(benchmark::State& state, const std::string& name, const std::string& basis, bool grid) {
  GridJob g(name, basis);
  DERIV1(*g.job, {});
  const int n = g.job->sizes.nbf;
  const ConstMatrixView d(g.density.data(), to_size(n), to_size(n));
  double largest = 0;
  for (auto _ : state) {
    Gradient coulomb, exchange;
    if (grid) {
      NoCorrections none;
      const GridGradientTerms terms = grid_jk_gradient(*g.job, d, d, &none);
      coulomb = terms.coulomb;
      exchange = terms.exchange;
    } else {
      const TwoElectronGradient exact =
          analytic_correction_gradient(*g.job, build_levels(*g.job).levels, d, d);
      coulomb = exact.coulomb;
      exchange = exact.exchange;
    }
    for (std::size_t x = 0; x < coulomb.values.size(); ++x)
      largest = std::max(largest, std::abs(coulomb.values[x] + exchange.values[x]));
  }
  state.counters["functions"] = n;
  state.counters["max_gradient"] = largest;
}

// A small case whose instructions callgrind counts in a few minutes.
BENCHMARK_CAPTURE(grid_gradient, water3_631gss_grid_part, std::string("water3"), std::string("6-31g**"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_gradient, water8_631gss_grid_part, std::string("water8"), std::string("6-31g**"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_gradient, water8_631gss_corrections, std::string("water8"), std::string("6-31g**"),
                  false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_gradient, water16_631gss_grid_part, std::string("water16"), std::string("6-31g**"),
                  true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(grid_gradient, water16_631gss_corrections, std::string("water16"), std::string("6-31g**"),
                  false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The steps of the grid build alone, on the first 16 blocks of the water16 6-31G** grid at the
/// job's levels and screens with the core-guess density: each iteration runs the steps before the
/// timed one untimed, the timed step, and the rest untimed.
enum class GridStep { values, density_products, potentials, products };

void grid_step(benchmark::State& state, GridStep timed) {
  GridJob g("water16", "6-31g**");
  JobState& job = *g.job;
  const auto n = to_size(job.sizes.nbf);
  const JkProblem problem = energy_problem(job, ConstMatrixView(g.density.data(), n, n), JkRoute::grid);
  JobGridBuild grid(job, problem.chosen.grid_type, ShellSet::basis, 1, problem.chosen.levels, problem.screens,
                    KLASSET(job, BuildBlocks(job), problem.chosen.grid_type));
  std::vector<GridBlockRecord> blocks;
  for (int b = 1; b <= std::min(grid.block_count(), 16); ++b) blocks.push_back(grid.read_block());
  std::vector<double> j(n * n, 0.0), k(n * n, 0.0);
  const std::vector<GridJkSlot> slots = {
      GridJkSlot::energy(problem.densities[0], MatrixView(j.data(), n, n), MatrixView(k.data(), n, n))};
  GridJkBuild& build = grid.build();
  const auto step = [&](GridStep which, GridTask& task) {
    if (which == timed) state.ResumeTiming();
    switch (which) {
      case GridStep::values:
        build.values(task);
        break;
      case GridStep::density_products:
        build.density_products(task);
        break;
      case GridStep::potentials:
        build.potentials(task);
        break;
      case GridStep::products:
        build.products(task);
        break;
    }
    if (which == timed) state.PauseTiming();
  };
  for (auto _ : state) {
    state.PauseTiming();
    for (const GridBlockRecord& block : blocks) {
      GridTask task = build.begin_task(block, slots);
      for (const GridStep which :
           {GridStep::values, GridStep::density_products, GridStep::potentials, GridStep::products})
        step(which, task);
      build.end_task(task);
    }
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(blocks.size());
}

BENCHMARK_CAPTURE(grid_step, values, GridStep::values)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid_step, density_products, GridStep::density_products)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid_step, potentials, GridStep::potentials)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid_step, products, GridStep::products)->Unit(benchmark::kMillisecond);

/// Random per-point columns for the product cases: 128 points, `columns` columns.
std::vector<double> point_columns(std::size_t columns, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(to_size(batch_points) * columns);
  for (double& x : v) x = u(random);
  return v;
}

void exchange_contractions(benchmark::State& state) {
  const auto m = static_cast<std::size_t>(state.range(0)), rows = to_size(batch_points);
  std::vector<double> a = point_columns(m * m, 1), y = point_columns(m, 2), o = point_columns(m, 3);
  const ConstMatrixView A(a.data(), rows, m * m), Y(y.data(), rows, m);
  const MatrixView O(o.data(), rows, m);
  for (auto _ : state) {
    KOPI(O, Y, A);
    KOPJ(O, Y, A);
    benchmark::DoNotOptimize(o.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows * m * m));
}

void pair_potential(benchmark::State& state) {
  const auto m = static_cast<std::size_t>(state.range(0)), rows = to_size(batch_points);
  std::vector<double> a = point_columns(m * m, 1), c = point_columns(1, 2), u = point_columns(1, 3);
  const ConstMatrixView A(a.data(), rows, m * m);
  for (auto _ : state) {
    JOPXX(std::span<double>(u.data(), rows), A, std::span<const double>(c.data(), m * m));
    benchmark::DoNotOptimize(u.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows * m * m));
}

void pair_block_products(benchmark::State& state) {
  const auto m = static_cast<std::size_t>(state.range(0)), rows = to_size(batch_points);
  std::vector<double> q = point_columns(m, 1), x = point_columns(m, 2), k(m * m, 0.0);
  const ConstMatrixView Q(q.data(), rows, m), X(x.data(), rows, m);
  const MatrixView K(k.data(), m, m);
  for (auto _ : state) {
    QEXBL(K, Q, X);
    benchmark::DoNotOptimize(k.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows * m * m));
}

BENCHMARK(exchange_contractions)->Arg(1)->Arg(4)->Arg(6);
BENCHMARK(pair_potential)->Arg(1)->Arg(4)->Arg(6);
BENCHMARK(pair_block_products)->Arg(1)->Arg(4)->Arg(6);

}  // namespace
}  // namespace torvex::standin
