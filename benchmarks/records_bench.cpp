// The record-file layer: list-directed text of many reals, and one strip of a large matrix.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_file_seals.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;

constexpr int list_unit = 91;
constexpr std::size_t list_values = 10000;
constexpr int strip_order = 800;
constexpr int overlap_label = 2;  // the label of S, a label kept on unit 81

// Runs a benchmark in a fresh folder of its own, where the units bind to their default files, and
// removes the folder afterwards.
class ScratchFolder {
 public:
  ScratchFolder() : home_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "torvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    folder_ = pattern;
    fs::current_path(folder_);
  }
  ~ScratchFolder() {
    close_all_units();
    fs::current_path(home_);
    fs::remove_all(folder_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  fs::path home_;
  fs::path folder_;
};

// Values of many magnitudes and both signs, so that every exponent width is written.
std::vector<double> list_data() {
  std::vector<double> values(list_values);
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = (k % 2 == 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>(k)) * (k % 7 == 0 ? 1e-5 : 3.25e3);
  return values;
}

void write_list_file(const std::vector<double>& values) {
  open_unit(list_unit, {.file = "list.txt", .status = FileStatus::replace});
  unit(list_unit).list(std::span<const double>(values));
  close_unit(list_unit);
}

void ListDirectedWrite(benchmark::State& state) {
  const ScratchFolder scratch;
  const std::vector<double> values = list_data();
  for (auto _ : state) write_list_file(values);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list_values));
}
BENCHMARK(ListDirectedWrite)->Unit(benchmark::kMillisecond);

void ListDirectedRead(benchmark::State& state) {
  const ScratchFolder scratch;
  write_list_file(list_data());
  std::vector<double> values(list_values);
  for (auto _ : state) {
    open_unit(list_unit, {.file = "list.txt", .status = FileStatus::old});
    unit(list_unit).read_list(values);
    close_unit(list_unit);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list_values));
}
BENCHMARK(ListDirectedRead)->Unit(benchmark::kMillisecond);

// A job whose strip store holds one strip of all columns of an n x n matrix, as a new job's does.
std::unique_ptr<JobState> strip_job(int n) {
  forget_memory_strips();
  MEMINIT(MemorySettings{});
  std::unique_ptr<JobState> job = make_job_state();
  job->sizes.nbf = n;
  job->strips.mtrip = n;
  job->strips.nstrip = 1;
  job->strips.mxstrip = 1;
  job->strips.strip_columns(1) = n;
  job->strips.indnxn.values.fill(-1);
  job->nxn_directory.record_of.values.fill(-1);
  INITIO(WorkFileSizes{.nbf = n, .mtrip = n});
  return job;
}

std::vector<double> strip_matrix() {
  std::vector<double> a(static_cast<std::size_t>(strip_order) * strip_order);
  std::iota(a.begin(), a.end(), 0.5);
  return a;
}

void StripWrite(benchmark::State& state) {
  const ScratchFolder scratch;
  const std::unique_ptr<JobState> job = strip_job(strip_order);
  const std::vector<double> a = strip_matrix();
  for (auto _ : state) {
    int rows = strip_order, columns = strip_order;
    WRSTRIP(*job, rows, columns, overlap_label, 0, a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size() * sizeof(double)));
}
BENCHMARK(StripWrite)->Unit(benchmark::kMillisecond);

void StripRead(benchmark::State& state) {
  const ScratchFolder scratch;
  const std::unique_ptr<JobState> job = strip_job(strip_order);
  std::vector<double> a = strip_matrix();
  int rows = strip_order, columns = strip_order;
  WRSTRIP(*job, rows, columns, overlap_label, 0, a);
  for (auto _ : state) {
    RDSTRIP(*job, strip_order, strip_order, overlap_label, 0, a);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size() * sizeof(double)));
}
BENCHMARK(StripRead)->Unit(benchmark::kMillisecond);

// The seal of a direct work file as a program checks it on opening: 64 MB of records of
// `state.range(0)` reals (97: the stand-in's pair file, 40000: a strip of a 200-function job),
// each read whole and digested.
void SealOfRecords(benchmark::State& state) {
  const ScratchFolder scratch;
  const auto reals = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t bytes = std::size_t{64} << 20;
  const std::size_t count = bytes / (reals * sizeof(double));
  constexpr int sealed_unit = 93;
  open_unit(sealed_unit, {.form = FileForm::unformatted,
                          .access = FileAccess::direct,
                          .record_length = static_cast<int>(2 * reals)});
  std::vector<double> record(reals);
  std::vector<std::int64_t> records(count);
  for (std::size_t r = 0; r < count; ++r) {
    std::iota(record.begin(), record.end(), static_cast<double>(r));
    WRVECD(sealed_unit, record, static_cast<std::int64_t>(r + 1));
    records[r] = static_cast<std::int64_t>(r + 1);
  }
  for (auto _ : state) benchmark::DoNotOptimize(seal_of_records(sealed_unit, records, MissingRecord::fatal));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * reals * sizeof(double)));
}
BENCHMARK(SealOfRecords)->Arg(97)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvex
