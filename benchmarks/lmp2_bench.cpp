// The pair loops of the LMP2 gradient on a cluster of waters with local domains (each orbital's
// domain the 25 functions of its own water in 6-31G**, so that a pair domain has 25 or 50): the
// pair density with its coupling matrix N, the projected-virtual response and its Fock-coupled
// term alone (a loop over all orbital triples), and the energy-weighted and relaxed densities. The amplitudes
// are read from the pair file at every fetch, as the programs do; S = 1 and the orbitals are unit vectors,
// which changes no cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "lmp2/dense.hpp"
#include "lmp2/pair_density.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2/projected_response.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/weighted_densities.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using lmp2::Matrix;

constexpr int functions_per_water = 25;  // O 15, H 5, H 5
constexpr int orbitals_per_water = 5;
constexpr int record_length = 1000;

// A cluster of `waters` in a folder of its own: the strip store, the tables and the pair file.
class WaterCluster {
 public:
  explicit WaterCluster(int waters) : home_(fs::current_path()), job_(make_job_state()) {
    std::string pattern = (fs::temp_directory_path() / "torvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    folder_ = pattern;
    fs::current_path(folder_);
    forget_memory_strips();
    JobState& job = *job_;
    const int n = waters * functions_per_water, o = waters * orbitals_per_water;
    job.sizes.nbf = n;
    job.sizes.natoms = 3 * waters;
    job.orbital_counts.occupied = o;
    job.strips.mtrip = n;
    job.strips.nstrip = 1;
    job.strips.mxstrip = 1;
    job.strips.strip_columns(1) = n;
    job.strips.indnxn.values.fill(-1);
    job.nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = n, .mtrip = n});
    std::mt19937 random(5);
    store_matrices(waters, random);
    write_tables(waters);
    write_pairs(random);
    pairs_ = std::make_unique<PairFile>(*tables_);
    ZFOCKBOY(job);
    MKNIK(job, *tables_, *pairs_);
  }
  ~WaterCluster() {
    close_all_units();
    fs::current_path(home_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  WaterCluster(const WaterCluster&) = delete;
  WaterCluster& operator=(const WaterCluster&) = delete;

  JobState& job() { return *job_; }
  const PairTables& tables() const { return *tables_; }
  const PairFile& pairs() const { return *pairs_; }

 private:
  // S = 1, the orbitals unit vectors (occupied columns first), a random symmetric F.
  void store_matrices(int waters, std::mt19937& random) {
    JobState& job = *job_;
    const int n = waters * functions_per_water, o = waters * orbitals_per_water;
    // Orbital c of water w is the unit vector of its function 5 c' + ...: occupied columns first.
    Matrix h(n, n);
    std::vector<int> occupied_function;
    for (int w = 0; w < waters; ++w)
      for (int c = 0; c < orbitals_per_water; ++c)
        occupied_function.push_back(w * functions_per_water + 3 * c);
    std::vector<char> used(static_cast<std::size_t>(n), 0);
    int column = 0;
    for (int f : occupied_function) {
      h(f, column++) = 1.0;
      used[static_cast<std::size_t>(f)] = 1;
    }
    for (int f = 0; f < n; ++f)
      if (used[static_cast<std::size_t>(f)] == 0) h(f, column++) = 1.0;
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Matrix s(n, n), f(n, n);
    for (int i = 0; i < n; ++i) {
      s(i, i) = 1.0;
      for (int j = 0; j <= i; ++j) f(i, j) = f(j, i) = 0.05 * value(random);
      f(i, i) += i < o ? -1.0 : 1.0;
    }
    const Matrix h_o(lmp2::column_block(h, 0, o));
    Matrix pv = lmp2::product(h_o, lmp2::N, h_o, lmp2::T);
    lmp2::scale(pv, -1.0);
    for (int i = 0; i < n; ++i) pv(i, i) += 1.0;
    store(job, 2, s);
    store(job, 4, f);
    store(job, 1003, h);
    store(job, 1004, h);
    store(job, 1005, pv);
    store(job, 1010, pv);
    store(job, 1012, lmp2::product(lmp2::product(pv, lmp2::T, f, lmp2::N), pv));
    store(job, 50, Matrix(n, o));
  }

  // Each orbital's domain the functions of its own water.
  void write_tables(int waters) {
    JobState& job = *job_;
    const int n = waters * functions_per_water, o = waters * orbitals_per_water;
    job.lmp2_sizes.projected_virtual_count = n;
    job.lmp2_sizes.pair_record_length = record_length;
    job.lmp2_sizes.max_domain_size = 2 * functions_per_water;
    job.lmp2_pair_domains.correlated_count = o;
    for (int g = 1; g <= n; ++g)
      job.lmp2_virtual_sets.virt_atom(to_size(g)) = 3 * ((g - 1) / functions_per_water) + 1;
    for (int i = 1; i <= o; ++i) {
      const int w = (i - 1) / orbitals_per_water;
      job.lmp2_virtual_sets.virt_count(to_size(i)) = functions_per_water;
      for (int m = 1; m <= functions_per_water; ++m)
        job.lmp2_virtual_sets.virt_members(to_size(i), to_size(m)) = w * functions_per_water + m;
      job.lmp2_pair_domains.corr_orbitals(to_size(i)) = i;
    }
    int records = 0;
    {
      const PairTables provisional(job);
      for (int i = 1; i <= o; ++i) {
        job.lmp2_orbital_map.record_base(to_size(i)) = records;
        for (int k = 1; k <= i; ++k) records += pair_records(VIRTSETAC(provisional, i, k), record_length);
      }
    }
    tables_ = std::make_unique<PairTables>(job);
  }

  void write_pairs(std::mt19937& random) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const int o = tables_->correlated();
    { std::ofstream create(default_file_name(pair_file_unit), std::ios::binary); }
    LMPIO4(record_length);
    for (int i = 1; i <= o; ++i)
      for (int k = 1; k <= i; ++k) {
        const int size = VIRTSETAC(*tables_, i, k);
        Matrix c(size, size);
        for (double& x : c.span()) x = 0.01 * value(random);
        std::int64_t irec = IHRECNUM(*tables_, i, k) - 1;
        INKWRITE(pair_file_unit, size, record_length, irec, c.span());
      }
  }

  fs::path home_;
  fs::path folder_;
  std::unique_ptr<JobState> job_;
  std::unique_ptr<PairTables> tables_;
  std::unique_ptr<PairFile> pairs_;
};

void BM_PairDensity(benchmark::State& state) {
  WaterCluster cluster(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ZWDENFRD12(cluster.job(), cluster.tables(), cluster.pairs()));
}
BENCHMARK(BM_PairDensity)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ProjectedResponse(benchmark::State& state) {
  WaterCluster cluster(static_cast<int>(state.range(0)));
  for (auto _ : state) BUIFRVB(cluster.job(), cluster.tables(), cluster.pairs());
}
BENCHMARK(BM_ProjectedResponse)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The hot step of the response: one Fock-coupled term, the loop over all orbital triples, taken
// one column of pairs at a time.
void BM_FockCoupledTerm(benchmark::State& state) {
  WaterCluster cluster(static_cast<int>(state.range(0)));
  const JobState& job = cluster.job();
  const int n = job.sizes.nbf;
  const Matrix overlap = stored(job, 2, n, n);
  const Matrix fock = stored(job, 4, n, n);
  const Matrix canonical = stored(job, 1003, n, n);
  const ProjectedMatrices space = read_projected_space(job);
  const Matrix local = correlated_fock(job, cluster.tables());
  const ResponseInputs inputs{overlap, fock, lmp2::column_block(canonical, 0, cluster.tables().occupied()),
                              space.view(), local};
  for (auto _ : state) benchmark::DoNotOptimize(BUIFRVD3A(inputs, cluster.pairs()));
}
BENCHMARK(BM_FockCoupledTerm)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_EnergyWeightedPieces(benchmark::State& state) {
  WaterCluster cluster(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(A2FROMS1(cluster.job(), cluster.pairs()));
    benchmark::DoNotOptimize(A2FROMS23(cluster.job(), cluster.tables(), cluster.pairs()));
  }
}
BENCHMARK(BM_EnergyWeightedPieces)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_RelaxedDensityPieces(benchmark::State& state) {
  WaterCluster cluster(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(A2FROMF1(cluster.job(), cluster.pairs()));
    benchmark::DoNotOptimize(A2FROMF2(cluster.job(), cluster.tables()));
  }
}
BENCHMARK(BM_RelaxedDensityPieces)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvex
