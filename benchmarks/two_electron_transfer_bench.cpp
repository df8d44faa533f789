// The hot kernels of the analytic two-electron integrals over one batch of 128 quartets: the
// auxiliary values (over 24 primitive quartets each), the Hermite recursion and the Cartesian transfer of one
// pair (closed form for dp, planned raises for dd, fp and fd, step tables for ff and gg, one-centre kernel
// and spreading for gg on one atom).
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstdint>
#include <vector>

#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

constexpr std::size_t batch = 128;

std::vector<double> random_values(std::size_t count) {
  return bench::random_values(count, 3);
}

void HermiteRecursion(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  const std::vector<double> vector = random_values(3 * batch), auxiliary = random_values(batch * (L + 1));
  std::vector<double> r(batch * static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1));
  for (auto _ : state) {
    CALCR(L, ConstMatrixView(vector.data(), batch, 3), ConstMatrixView(auxiliary.data(), batch, L + 1),
          MatrixView(r.data(), batch, r.size() / batch));
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch));
}
BENCHMARK(HermiteRecursion)->ArgName("L")->Arg(4)->Arg(8);

void AuxiliaryValues(benchmark::State& state) {
  const int orders = static_cast<int>(state.range(0));
  const std::size_t rows = batch * 24;  // 128 quartets of 24 primitive quartets
  std::vector<double> T = random_values(rows), W = random_values(rows), prefactor = random_values(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    T[i] = 30.0 * (T[i] + 1.0);  // 0 .. 60, both sides of 1
    W[i] = 2.0 + W[i];
  }
  static const BoysTable boys = FNU();
  std::vector<double> values(rows * static_cast<std::size_t>(orders));
  for (auto _ : state) {
    CALC0M(T, prefactor, W, boys, MatrixView(values.data(), rows, static_cast<std::size_t>(orders)));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows));
}
BENCHMARK(AuxiliaryValues)->ArgName("orders")->Arg(1)->Arg(7)->Arg(13);

// Rows: the batch times `others` (1, or 35 for the products of one side over the other side's
// Hermite blocks of a dd pair, as the derivative batches transform them).
void CartesianTransfer(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const PairCentres centres = state.range(1) == 1 ? PairCentres::one : PairCentres::two;
  const std::size_t rows = batch * static_cast<std::size_t>(state.range(2));
  const TransferRoom room = transfer_room(type, centres);
  const std::vector<double> input = random_values(rows * static_cast<std::size_t>(room.a_blocks));
  const std::vector<double> v = random_values(3 * rows);
  std::vector<double> a = input, b(rows * static_cast<std::size_t>(room.b_blocks));
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), a.begin());
    TRNSFM(MatrixView(a.data(), rows, static_cast<std::size_t>(room.a_blocks)),
           MatrixView(b.data(), rows, static_cast<std::size_t>(room.b_blocks)), type, centres,
           ConstMatrixView(v.data(), rows, 3));
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows));
}
BENCHMARK(CartesianTransfer)
    ->ArgNames({"type", "centres", "others"})
    ->Args({4, 2, 1})
    ->Args({5, 2, 1})
    ->Args({7, 2, 1})
    ->Args({8, 2, 1})
    ->Args({9, 2, 1})
    ->Args({14, 2, 1})
    ->Args({14, 1, 1})
    ->Args({5, 2, 35})
    ->Args({8, 2, 35});

}  // namespace
}  // namespace torvex
