// The hot kernels of the point-set potential integrals: the two-centre pair loop and the
// one-centre path over one batch of 128 points, for a water O-H pair in a split-valence basis
// with polarisation, and the Boys-table reader over one run of points.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "integrals/potential/boys_readers.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "numerics/boys.hpp"

namespace torvex {
namespace {

// (2n - 1)!!, 1 for n <= 0.
double odd_factorial(int n) {
  double f = 1.0;
  for (int k = 2 * n - 1; k > 1; k -= 2) f *= k;
  return f;
}

// Components in the package's order up to f, x-major beyond, each with the factor that brings it
// to the norm of the axis component.
CartesianComponents components() {
  CartesianComponents c;
  const std::vector<std::vector<std::array<int, 3>>> low = {
      {{0, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}},
      {{3, 0, 0},
       {0, 3, 0},
       {0, 0, 3},
       {1, 2, 0},
       {2, 1, 0},
       {2, 0, 1},
       {1, 0, 2},
       {0, 1, 2},
       {0, 2, 1},
       {1, 1, 1}}};
  for (int l = 0; l <= max_total_l; ++l) {
    std::vector<std::array<int, 3>> powers;
    if (l <= 3) {
      powers = low[static_cast<std::size_t>(l)];
    } else {
      for (int x = l; x >= 0; --x)
        for (int y = l - x; y >= 0; --y) powers.push_back({x, y, l - x - y});
    }
    for (std::size_t i = 0; i < powers.size(); ++i) {
      c.exponents[l][i] = powers[i];
      const auto& p = powers[i];
      c.norm[l][i] =
          std::sqrt(odd_factorial(l) / (odd_factorial(p[0]) * odd_factorial(p[1]) * odd_factorial(p[2])));
    }
  }
  return c;
}

// One contracted block with its storage.
struct OwnedBlock {
  int l = 0;
  std::vector<double> exponents, coefficients, p_coefficients;

  Block view(int first) const {
    Block b;
    b.l = l;
    b.type = p_coefficients.empty() ? cartesian_count(l) : 4;
    b.first_function = first;
    b.exponents = exponents;
    b.coefficients = coefficients;
    b.p_coefficients = p_coefficients;
    return b;
  }
};

struct Atom {
  int index = 0;
  std::array<double, 3> centre{};
  std::vector<OwnedBlock> owned;
  std::vector<Block> blocks;
  std::vector<double> min_exponent;

  Atom(int i, std::array<double, 3> r, std::vector<OwnedBlock> b) : index(i), centre(r), owned(std::move(b)) {
    int first = 0;
    for (const OwnedBlock& o : owned) {
      blocks.push_back(o.view(first));
      first += blocks.back().type;
    }
    min_exponent.resize(blocks.size());
    smallest_exponents(blocks, min_exponent);
  }
  AtomShells shells() const {
    AtomShells a;
    a.atom = index;
    a.centre = centre;
    a.blocks = blocks;
    a.basis_blocks = static_cast<int>(blocks.size());
    a.min_exponent = min_exponent;
    return a;
  }
  int functions() const {
    int n = 0;
    for (const Block& b : blocks) n += b.type;
    return n;
  }
};

// Oxygen: s(6), sp(3), sp(1), d(1); hydrogen: s(3), s(1), p(1). The derivative-like f block on
// oxygen makes the recursion reach the orders that the gradient programs need.
Atom oxygen(bool with_f) {
  std::vector<OwnedBlock> b = {
      {0, {5484.67, 825.235, 188.047, 52.9645, 16.8976, 5.7996}, {0.83, 1.53, 2.48, 3.25, 2.76, 0.91}, {}},
      {1, {15.5396, 3.59993, 1.01376}, {-0.41, -0.28, 0.88}, {2.1, 1.9, 0.97}},
      {1, {0.270006}, {0.36}, {0.28}},
      {2, {0.8}, {1.1}, {}}};
  if (with_f) b.push_back({3, {0.8}, {1.3}, {}});
  return Atom(0, {0.0, 0.0, 0.0}, b);
}

Atom hydrogen() {
  return Atom(1, {1.43, 1.11, 0.21},
              {{0, {18.7311, 2.82539, 0.640122}, {0.21, 0.37, 0.41}, {}},
               {0, {0.161278}, {0.19}, {}},
               {1, {1.1}, {1.4}, {}}});
}

// Everything one pair-loop call needs, for a batch of 128 points scattered over a box around the
// pair (a fixed seed).
struct Rig {
  Atom o, h;
  BoysTable table = FNU(10000, 16);
  std::unique_ptr<PotentialWorkSizes> sizes = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings;
  GridSelection grid;
  std::unique_ptr<PairLoopScratch> scratch = std::make_unique<PairLoopScratch>();
  std::unique_ptr<PointBatch> batch = std::make_unique<PointBatch>();
  BatchAtomNearest distances;
  std::vector<double> ints, work;

  Rig(bool with_f, double spread, double offset = 0.0) : o(oxygen(with_f)), h(hydrogen()) {
    sizes->tables.components = components();
    const std::vector<std::span<const Block>> blocks = {o.blocks, h.blocks};
    NAISIZE(blocks, *sizes);
    settings.boys = {table.values().data(), std::sqrt(M_PI) / 2.0, -std::log(1e-12)};
    settings.sizes = sizes.get();
    settings.prefactor = 2.0 * M_PI;
    settings.pair_cutoff = 1e-14;
    const int most = std::max(o.functions(), h.functions());
    ints.assign(static_cast<std::size_t>(batch_points * most * most), 0.0);
    work.assign(static_cast<std::size_t>(batch_points) * static_cast<std::size_t>(sizes->columns), 0.0);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> u(-spread, spread);
    for (int k = 0; k < batch_points; ++k) {
      batch->x[static_cast<std::size_t>(k)] = offset + u(random);
      batch->y[static_cast<std::size_t>(k)] = u(random);
      batch->z[static_cast<std::size_t>(k)] = u(random);
    }
    set_point_groups(*batch, batch_points, 8);
    distances = batch_distances(*batch, std::vector<Point>{o.centre, h.centre});
  }
  PairLoopCall call(int mode) {
    return PairLoopCall{*batch,      distances, mode,     ShellSet::basis_and_derivatives,
                        settings,    grid,      *scratch, ints.data(),
                        work.data(), nullptr};
  }
  double r2() const {
    double s = 0.0;
    for (int d = 0; d < 3; ++d) s += (o.centre[d] - h.centre[d]) * (o.centre[d] - h.centre[d]);
    return s;
  }
};

// The two-centre pair loop (NAIMF) of the O-H pair over one batch. Arguments: the point-count
// mode (1: one general Boys run; 2: runs by point group, as for more than 500 points), and 1 for
// the f block on oxygen.
void TwoCentrePairLoop(benchmark::State& state) {
  Rig rig(state.range(1) == 1, 6.0);
  const PairLoopCall call = rig.call(static_cast<int>(state.range(0)));
  const double r2 = rig.r2();
  for (auto _ : state) {
    NAIMF(rig.o.shells(), rig.h.shells(), r2, call);
    benchmark::DoNotOptimize(rig.ints.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(TwoCentrePairLoop)->ArgNames({"mode", "f"})->Args({1, 0})->Args({2, 0})->Args({1, 1});

// The pair loop of the O-H pair over a grid block in a 3 bohr cube 7 bohr off (groups of 8, runs
// by group as in the grid build), where most pairs meet the far form: the case that dominates a
// J/K build on the grid.
void DistantBlockPairLoop(benchmark::State& state) {
  Rig rig(false, 1.5, 7.0);
  const PairLoopCall call = rig.call(0);
  const double r2 = rig.r2();
  for (auto _ : state) {
    NAIMF(rig.o.shells(), rig.h.shells(), r2, call);
    benchmark::DoNotOptimize(rig.ints.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(DistantBlockPairLoop);

// The one-centre path (NAIAT) of the oxygen atom over one batch.
void OneCentrePairLoop(benchmark::State& state) {
  Rig rig(state.range(0) == 1, 6.0);
  const PairLoopCall call = rig.call(1);
  for (auto _ : state) {
    NAIAT(rig.o.shells(), call);
    benchmark::DoNotOptimize(rig.ints.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(OneCentrePairLoop)->ArgName("f")->Arg(0)->Arg(1);

// The Boys reader of the kernels over a run of 128 points with T from 0 to beyond 60, in an
// order that does not walk the table monotonically: the general reading with `orders` orders.
template <int Orders>
void BoysRunReader(benchmark::State& state) {
  static const BoysTable table = FNU(10000, 16);
  const BoysTableView view{table.values().data(), std::sqrt(M_PI) / 2.0, -std::log(1e-12)};
  alignas(64) std::array<double, batch_points> T{}, s{};
  for (std::size_t k = 0; k < T.size(); ++k) {
    T[k] = 0.5 * static_cast<double>((k * 37) % batch_points);
    s[k] = 1.0 / std::sqrt(T[k]);
  }
  std::vector<double> out(static_cast<std::size_t>(batch_points * Orders));
  for (auto _ : state) {
    boys_from_table<Orders>(view, T.data(), s.data(), false, 0.7, Orders, 0, batch_points, out.data(),
                            batch_points);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(BoysRunReader<1>);
BENCHMARK(BoysRunReader<4>);

}  // namespace
}  // namespace torvex
