// The potential integrals of the gradient's grid build over one batch of 128 points: the block
// pairs of an atom pair with the derivative blocks of its basis, each block pair on its own
// (the plain pair loop) or those of one primitive-pair list from one shared recursion (the
// grouped loop). Water's O-H pair and oxygen alone, in 6-31G**.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "integrals/potential/grouped_pair_loop.hpp"
#include "numerics/boys.hpp"
#include "numerics/cache_line_vector.hpp"

namespace torvex {
namespace {

double odd_factorial(int n) {
  double f = 1.0;
  for (int k = 2 * n - 1; k > 1; k -= 2) f *= k;
  return f;
}

CartesianComponents package_components() {
  CartesianComponents c;
  for (int l = 0; l <= max_total_l; ++l) {
    const std::vector<std::array<int, 3>> powers = package_component_powers(l);
    for (std::size_t i = 0; i < powers.size(); ++i) {
      const auto& p = powers[i];
      c.exponents[to_size(l)][i] = p;
      c.norm[to_size(l)][i] =
          std::sqrt(odd_factorial(l) / (odd_factorial(p[0]) * odd_factorial(p[1]) * odd_factorial(p[2])));
    }
  }
  return c;
}

/// A contracted block (sp when it has p coefficients) with its storage.
struct Contraction {
  int l = 0;
  std::vector<double> exponents, c, c_p;
};

/// An atom's basis blocks, then the derivative blocks made of them, the lower l first: l - 1
/// with -c, l + 1 with 2a c; an sp block gives sp (-c_p, 2a c_s) and d (2a c_p).
struct AtomWithDerivatives {
  std::vector<Contraction> owned;
  std::vector<Block> blocks;
  std::vector<double> min_exponent;
  AtomShells shells;

  AtomWithDerivatives(int index, std::array<double, 3> centre, const std::vector<Contraction>& basis) {
    owned = basis;
    const auto raised = [](const Contraction& b, const std::vector<double>& c) {
      std::vector<double> r;
      for (std::size_t k = 0; k < c.size(); ++k) r.push_back(2.0 * b.exponents[k] * c[k]);
      return r;
    };
    const auto lowered = [](std::vector<double> c) {
      for (double& x : c) x = -x;
      return c;
    };
    for (const Contraction& b : basis) {
      if (!b.c_p.empty()) {
        owned.push_back({1, b.exponents, lowered(b.c_p), raised(b, b.c)});
        owned.push_back({2, b.exponents, raised(b, b.c_p), {}});
        continue;
      }
      if (b.l > 0) owned.push_back({b.l - 1, b.exponents, lowered(b.c), {}});
      owned.push_back({b.l + 1, b.exponents, raised(b, b.c), {}});
    }
    int first = 0;
    for (const Contraction& o : owned) {
      Block b;
      b.l = o.l;
      b.type = o.c_p.empty() ? cartesian_count(o.l) : 4;
      b.first_function = first;
      b.exponents = o.exponents;
      b.coefficients = o.c;
      b.p_coefficients = o.c_p;
      first += b.type;
      blocks.push_back(b);
    }
    min_exponent.resize(blocks.size());
    smallest_exponents(blocks, min_exponent);
    shells.atom = index;
    shells.centre = centre;
    shells.blocks = blocks;
    shells.basis_blocks = static_cast<int>(basis.size());
    shells.min_exponent = min_exponent;
  }
};

AtomWithDerivatives oxygen() {
  return AtomWithDerivatives(
      0, {0.0, 0.0, 0.0},
      {{0, {5484.67, 825.235, 188.047, 52.9645, 16.8976, 5.7996}, {0.83, 1.53, 2.48, 3.25, 2.76, 0.91}, {}},
       {1, {15.5396, 3.59993, 1.01376}, {-0.41, -0.28, 0.88}, {2.1, 1.9, 0.97}},
       {1, {0.270006}, {0.36}, {0.28}},
       {2, {0.8}, {1.1}, {}}});
}

AtomWithDerivatives hydrogen() {
  return AtomWithDerivatives(1, {1.43, 1.11, 0.21},
                             {{0, {18.7311, 2.82539, 0.640122}, {0.21, 0.37, 0.41}, {}},
                              {0, {0.161278}, {0.19}, {}},
                              {1, {1.1}, {1.4}, {}}});
}

/// Everything a grid pair-loop call needs, over 128 points scattered in a box of 12 bohr around
/// the pair (a fixed seed), in point groups of 8.
struct Rig {
  AtomWithDerivatives o = oxygen(), h = hydrogen();
  ExponentGroups o_groups = exponent_groups(o.blocks), h_groups = exponent_groups(h.blocks);
  BoysTable table = FNU(10000, 16);
  std::unique_ptr<PotentialWorkSizes> sizes = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings;
  GridSelection grid;
  std::unique_ptr<PairLoopScratch> scratch = std::make_unique<PairLoopScratch>();
  std::unique_ptr<PointBatch> batch = std::make_unique<PointBatch>();
  std::unique_ptr<SharedList> shared = std::make_unique<SharedList>();
  BatchAtomNearest distances;
  CacheLineVector<double> ints, work;

  Rig() {
    sizes->tables.components = package_components();
    const std::vector<std::span<const Block>> blocks = {o.blocks, h.blocks};
    NAISIZE(blocks, *sizes);
    settings.boys = {table.values().data(), std::sqrt(M_PI) / 2.0, -std::log(1e-12)};
    settings.sizes = sizes.get();
    settings.prefactor = 2.0 * M_PI;
    settings.pair_cutoff = 1e-10;
    int most = 0;
    for (const Block& b : o.blocks) most += b.type;
    ints.assign(to_size(batch_points * most * most), 0.0);
    work.assign(to_size(batch_points) * to_size(sizes->columns), 0.0);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> u(-6.0, 6.0);
    for (std::size_t k = 0; k < batch_points; ++k) {
      batch->x[k] = u(random);
      batch->y[k] = u(random);
      batch->z[k] = u(random);
    }
    set_point_groups(*batch, batch_points, 8);
    distances = batch_distances(*batch, std::vector<Point>{o.shells.centre, h.shells.centre});
  }
  PairLoopCall call() {
    return PairLoopCall{*batch,      distances, 0,        ShellSet::basis_and_derivatives,
                        settings,    grid,      *scratch, ints.data(),
                        work.data(), nullptr};
  }
  double r2() const {
    double s = 0.0;
    for (std::size_t d = 0; d < 3; ++d) s += std::pow(o.shells.centre[d] - h.shells.centre[d], 2);
    return s;
  }
};

// The O-H pair's block pairs (every pair but two derivative blocks). Argument: 1 grouped, 0 plain.
void DerivativePairLoop(benchmark::State& state) {
  Rig rig;
  const PairLoopCall call = rig.call();
  const double r2 = rig.r2();
  MolecularFrameScreening screening;
  for (auto _ : state) {
    if (state.range(0) == 1)
      grouped_pairs<false>(rig.o.shells, rig.h.shells, r2, call, screening, rig.o_groups, rig.h_groups,
                           *rig.shared);
    else
      point_set_pairs<false>(rig.o.shells, rig.h.shells, r2, call, screening);
    benchmark::DoNotOptimize(rig.ints.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(DerivativePairLoop)->ArgName("grouped")->Arg(0)->Arg(1);

// Oxygen's own block pairs (the lower triangle). Argument: 1 grouped, 0 plain.
void DerivativeOneCentreLoop(benchmark::State& state) {
  Rig rig;
  const PairLoopCall call = rig.call();
  OneCentreScreening screening;
  for (auto _ : state) {
    if (state.range(0) == 1)
      grouped_pairs<true>(rig.o.shells, rig.o.shells, 0.0, call, screening, rig.o_groups, rig.o_groups,
                          *rig.shared);
    else
      point_set_pairs<true>(rig.o.shells, rig.o.shells, 0.0, call, screening);
    benchmark::DoNotOptimize(rig.ints.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch_points);
}
BENCHMARK(DerivativeOneCentreLoop)->ArgName("grouped")->Arg(0)->Arg(1);

}  // namespace
}  // namespace torvex
