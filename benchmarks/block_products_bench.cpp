// The block products by shell size: the fixed-size kernels of the table against the same product
// with its sizes known only at run time, over the rows of one block column of a matrix.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "scf/block_products.hpp"

namespace torvex {
namespace {

constexpr std::size_t rows = 256, ldt = 20;

struct Operands {
  std::vector<double> A, B, T;
};

Operands operands() {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Operands o{std::vector<double>(rows * 10), std::vector<double>(rows * 10), std::vector<double>(ldt * ldt)};
  for (double& x : o.A) x = u(random);
  for (double& x : o.T) x = u(random);
  return o;
}

/// B += A t with the sizes as loop bounds, in the kernels' order of operations.
void runtime_sizes(int mj, int mk, const Operands& o, std::vector<double>& B) {
  for (int j = 0; j < mj; ++j)
    for (std::size_t k = 0; k < rows; ++k) {
      double sum = B[k + rows * static_cast<std::size_t>(j)];
      for (int m = 0; m < mk; ++m)
        sum += o.T[static_cast<std::size_t>(m) + ldt * static_cast<std::size_t>(j)] *
               o.A[k + rows * static_cast<std::size_t>(m)];
      B[k + rows * static_cast<std::size_t>(j)] = sum;
    }
}

void FixedSizeKernel(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Operands o = operands();
  const ConstMatrixView A(o.A.data(), rows, 10), T(o.T.data(), ldt, ldt);
  const MatrixView B(o.B.data(), rows, 10);
  for (auto _ : state) {
    ACCTRI(size, size, 0, 0, T, A, B);
    benchmark::DoNotOptimize(o.B.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows) * size * size);
}
BENCHMARK(FixedSizeKernel)->Arg(3)->Arg(6)->Arg(10);

void RuntimeSizeLoop(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Operands o = operands();
  for (auto _ : state) {
    runtime_sizes(size, size, o, o.B);
    benchmark::DoNotOptimize(o.B.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows) * size * size);
}
BENCHMARK(RuntimeSizeLoop)->Arg(3)->Arg(6)->Arg(10);

}  // namespace
}  // namespace torvex
