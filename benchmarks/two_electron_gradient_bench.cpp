// The inner loops of the two-electron gradient over one batch of 128 quartets: the derivative
// assembly of a dd pair (rows are quartets times the 36 ket products) and one contraction kernel
// of each layout over (dd|dd).
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/gradient/gradient_kernels.hpp"

namespace torvex {
namespace {

// Times DASSEM and contract_gradient on pseudo-integral input whose sizes follow from this batch
// length and the six Cartesian components of a d shell. Each benchmark fills its inputs and
// allocates its output before the timed loop, so that the loop holds the kernel call alone. The
// registered arguments select the centre and flag of the derivative, or the contraction kernel.
constexpr std::size_t batch = 128;

std::vector<double> random_values(std::size_t count) {
  return bench::random_values(count, 5);
}

void DerivativeAssembly(benchmark::State& state) {
  const PairDerivative centre{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const DerivativeBlockColumns columns = derivative_block_columns(5, centre);
  // 128 quartets times 36 ket products make 4608 rows.
  const std::size_t rows = batch * 36;
  const std::vector<double> blocks =
      random_values(rows * static_cast<std::size_t>(columns.raised + columns.lowered));
  // 108 columns are the 36 products of the dd pair times three directions.
  std::vector<double> out(rows * 108);
  const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};
  for (auto _ : state) {
    // The buffer was sized as rows times columns, so this division gives back raised + lowered
    // exactly.
    DASSEM(ConstMatrixView(blocks.data(), rows, blocks.size() / rows), MatrixView(out.data(), rows, 108), 5,
           centre, norms);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts quartets, not rows: 128 per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch));
}
BENCHMARK(DerivativeAssembly)->ArgNames({"centres", "flag"})->Args({1, 1})->Args({2, 1})->Args({2, 2});

void GradientKernelRun(benchmark::State& state) {
  const auto kernel = static_cast<GradientKernel>(state.range(0));
  const QuartetShape shape{static_cast<int>(batch), {6, 6, 6, 6}};
  const std::vector<double> di = random_values(3 * batch * 6 * 6 * 6 * 6);
  const std::vector<double> x = random_values(batch * 36), y = random_values(batch * 36);
  // Cleared once, before the loop; the same output buffer serves every iteration.
  std::vector<double> g(3 * batch, 0.0);
  for (auto _ : state) {
    contract_gradient(kernel, shape, di, x, y, MatrixView(g.data(), batch, 3));
    benchmark::DoNotOptimize(g.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch));
}
BENCHMARK(GradientKernelRun)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(GradientKernel::J4321))
    ->Arg(static_cast<int>(GradientKernel::K2413))
    ->Arg(static_cast<int>(GradientKernel::K2413M));

}  // namespace
}  // namespace torvex
