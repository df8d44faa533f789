// The Boys table reader, as the potential kernels call it: one order over a block of points.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "numerics/boys.hpp"

namespace torvex {
namespace {

constexpr std::size_t block = 128;

// Arguments from T = 0 to beyond 60, so that both the plain (T <= 1) and the scaled part of the
// table are read, in an order that does not walk the table monotonically.
std::array<double, block> arguments() {
  std::array<double, block> T{};
  for (std::size_t k = 0; k < block; ++k) T[k] = 0.5 * static_cast<double>((k * 37) % block);
  return T;
}

void BoysReader(benchmark::State& state) {
  static const BoysTable table = FNU(10000, 16);
  const int order = static_cast<int>(state.range(0));
  const std::array<double, block> T = arguments();
  std::array<double, block> F{};
  for (auto _ : state) {
    for (std::size_t k = 0; k < block; ++k) F[k] = table(order, T[k]);
    benchmark::DoNotOptimize(F.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block));
}
BENCHMARK(BoysReader)->ArgName("order")->Arg(0)->Arg(4)->Arg(8);

}  // namespace
}  // namespace torvex
