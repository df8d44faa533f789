// The per-block products of the grid build alone, on one full block of 128 points: the products
// into J and K (QEXBL, QJRBL), the exchange intermediates (KOPI, KOPJ, for one density and for the
// two of a gradient pass), the Coulomb potential (JOPXX) and the gradient's gathered products.
// Items are multiply-adds.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

#include "grid_kernels/coulomb_kernels.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/gathered_products.hpp"
#include "grid_kernels/pair_block_products.hpp"
#include "numerics/cache_line_vector.hpp"

namespace torvex {
namespace {

constexpr std::size_t points = 128;

// Each operand starts on a cache line, as the build's block columns do.
struct Columns {
  CacheLineVector<double> values;
  std::size_t count;
  Columns(std::size_t n, std::mt19937& random) : values(points * n), count(n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : values) x = u(random);
  }
  MatrixView view() { return {values.data(), points, count, points}; }
};

// K(i, j) -= sum_g X(g, i) Y(g, j) (or J with v(g) between), mi x mj from the arguments.
template <bool weighted>
void PointProducts(benchmark::State& state) {
  const auto mi = static_cast<std::size_t>(state.range(0)), mj = static_cast<std::size_t>(state.range(1));
  std::mt19937 random(7);
  Columns x(mi, random), y(mj, random), v(1, random);
  std::vector<double> pair(mi * mj, 0.0);
  for (auto _ : state) {
    if constexpr (weighted)
      QJRBL(MatrixView(pair.data(), mi, mj), v.view().column(0), x.view(), y.view());
    else
      QEXBL(MatrixView(pair.data(), mi, mj), x.view(), y.view());
    benchmark::DoNotOptimize(pair.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points * mi * mj));
}
BENCHMARK_TEMPLATE(PointProducts, false)
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({3, 3})
    ->Args({4, 4})
    ->Args({6, 6});
BENCHMARK_TEMPLATE(PointProducts, true)->Args({1, 1})->Args({4, 4})->Args({6, 6});

// O(g, i) += sum_j A(g, i + mi j) Y(g, j) (KOPI) and O(g, j) += sum_i A(g, i + mi j) Y(g, i) (KOPJ)
// for the shell sizes mi, mj, for `densities` densities on the same A.
void ExchangeIntermediates(benchmark::State& state) {
  const auto mi = static_cast<std::size_t>(state.range(0)), mj = static_cast<std::size_t>(state.range(1));
  const auto densities = static_cast<std::size_t>(state.range(2));
  std::mt19937 random(8);
  Columns a(mi * mj, random);
  std::vector<Columns> y_first, y_second, o_first, o_second;
  for (std::size_t s = 0; s < densities; ++s) {
    y_first.emplace_back(mi, random);
    y_second.emplace_back(mj, random);
    o_first.emplace_back(mi, random);
    o_second.emplace_back(mj, random);
  }
  for (auto _ : state) {
    for (std::size_t s = 0; s < densities; ++s) {
      KOPI(o_first[s].view(), y_second[s].view(), a.view());
      KOPJ(o_second[s].view(), y_first[s].view(), a.view());
    }
    benchmark::DoNotOptimize(o_first[0].values.data());
    benchmark::DoNotOptimize(o_second[0].values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(2 * densities * points * mi * mj));
}
BENCHMARK(ExchangeIntermediates)
    ->Args({1, 1, 1})
    ->Args({4, 4, 1})
    ->Args({6, 6, 1})
    ->Args({10, 4, 1})
    ->Args({4, 4, 2})
    ->Args({10, 4, 2});

// X(g, m) += f sum_h Y(g, h) D(h, m), Y of mi columns, X of mj (RDBLF).
void DensityCarry(benchmark::State& state) {
  const auto mi = static_cast<std::size_t>(state.range(0)), mj = static_cast<std::size_t>(state.range(1));
  std::mt19937 random(10);
  Columns y(mi, random), x(mj, random);
  std::vector<double> density(mi * mj, 0.25);
  for (auto _ : state) {
    RDBLF(x.view(), y.view(), ConstMatrixView(density.data(), mi, mj), 0.5);
    benchmark::DoNotOptimize(x.values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points * mi * mj));
}
BENCHMARK(DensityCarry)->Args({1, 4})->Args({4, 4})->Args({6, 6});

// u(g) += sum_k c(k) A(g, k) over the mi mj columns of a pair.
void CoulombPotential(benchmark::State& state) {
  const auto columns = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(9);
  Columns a(columns, random), u(1, random), c(1, random);
  for (auto _ : state) {
    JOPXX(u.view().column(0), a.view(), std::span<const double>(c.values.data(), columns));
    benchmark::DoNotOptimize(u.values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points * columns));
}
BENCHMARK(CoulombPotential)->Arg(1)->Arg(3)->Arg(4)->Arg(6)->Arg(9)->Arg(16)->Arg(18)->Arg(36);

// x(g, m) = sum_k [v_k(g)] y_k(g) c(k, m) of `width` columns over 73 terms (a water16 gradient's
// mean), in partner blocks of three columns; the products take in turn `lists` term lists, each
// of its own columns, so that with eight lists (584 kB of columns) a product finds its columns
// out of the second-level cache, as the gradient's products do, and with one in the first.
void GatheredProduct(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0)),
             lists = static_cast<std::size_t>(state.range(2));
  const bool weighted = state.range(1) != 0;
  constexpr std::size_t terms = 73, block = 3, blocks = (terms + block - 1) / block;
  std::mt19937 random(11);
  Columns y(lists * blocks * block, random), v(lists * blocks, random), x(width, random);
  std::vector<double> density(block * width, 0.25);
  std::vector<GatheredColumns> gathered(lists);
  for (std::size_t list = 0; list < lists; ++list) {
    gathered[list].clear(width, weighted);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t first = (list * blocks + b) * block, n = std::min(block, terms - b * block);
      gathered[list].add(ConstMatrixView(y.values.data() + first * points, points, n, points),
                         ConstMatrixView(density.data(), n, width), -0.5,
                         weighted ? v.values.data() + (list * blocks + b) * points : nullptr);
    }
  }
  std::size_t list = 0;
  for (auto _ : state) {
    gathered_product(x.view(), gathered[list]);
    benchmark::DoNotOptimize(x.values.data());
    list = list + 1 == lists ? 0 : list + 1;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points * terms * width));
}
BENCHMARK(GatheredProduct)->ArgsProduct({{1, 3, 4, 6}, {0, 1}, {1, 8}});

}  // namespace
}  // namespace torvex
