// The old-path aabc builder over one group of 128 quartets: a (dp| bra block pair of three- and
// two-term contractions against (dp| ket pairs of 2 x 2 primitives, by the exact route (every
// primitive quartet: auxiliary values, recursion, both transfer steps, the Cartesian transfer) and by
// the mixed route with half of the ket and bra primitive pairs far.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

// Prepares one fixed input for MKAABC and times the call on it. The workload's constructor puts a
// p and a d block on a single atom, lets ATPR form the block pairs, keeps the index of a pair of
// type 4 and fills the per-quartet arrays, which items() then gathers for the builder. The
// benchmark argument, the number of far ket primitives, sizes those arrays and also sets the
// counts in the group, so both must come from the same value.
struct AabcWorkload {
  std::vector<double> d_exponents{1.6, 0.52, 0.21}, d_coefficients{0.4, 0.5, 0.3};
  std::vector<double> p_exponents{2.1, 0.38}, p_coefficients{0.6, 0.55};
  std::vector<std::vector<Block>> blocks;
  AtomPairLists lists;
  int pair = 0;
  static constexpr int M = 128, q = 4;
  std::vector<std::int32_t> bra_atom, ket_first;
  std::vector<double> ket_vector, far_offsets, near_offsets, distances, weights, half_inverses, factors,
      far_aux, far_r;

  explicit AabcWorkload(int far) {
    Block p{1, 3, 0, p_exponents, p_coefficients, {}, {}};
    // d starts at function 3 because p takes functions 0 to 2.
    Block d{2, 6, 3, d_exponents, d_coefficients, {}, {}};
    blocks = {{p, d}};
    const std::vector<int> kinds{0};
    lists = ATPR(pair_basis(blocks, kinds, std::pow(std::numbers::pi, 1.5)));
    for (std::size_t b = 0; b < lists.kinds[0].pairs.size(); ++b)
      if (lists.kinds[0].pairs[b].type == 4) pair = static_cast<int>(b);
    // Splits the q ket primitives into r far and x near ones. far must lie in 0..4, since x is
    // unsigned and would wrap beyond that; far = 0 leaves the far arrays empty.
    const std::size_t x = q - static_cast<std::size_t>(far), r = static_cast<std::size_t>(far);
    const int L = 6;
    const auto U = static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1);
    bra_atom.assign(M, 0);
    ket_first.assign(2 * M, 0);
    ket_vector.assign(3 * M, 0.7);
    far_offsets.assign(M * r * 3, 0.0), near_offsets.assign(M * x * 3, 0.0);
    distances.assign(M * q, 0.0), weights.assign(M * q, 0.1), half_inverses.assign(M * q, 0.4);
    factors.assign(2 * M * q, 0.6), far_aux.assign(M * r * (L + 1), 0.01), far_r.assign(M * r * U, 0.001);
    for (std::size_t m = 0; m < M; ++m)
      for (std::size_t k = 0; k < q; ++k) {
        const double offset[3] = {1.5 + 0.01 * static_cast<double>(m), -0.8,
                                  0.4 + 0.1 * static_cast<double>(k)};
        double d2 = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          d2 += offset[c] * offset[c];
          // Far primitives come first and near ones are renumbered from zero, with the quartet
          // index running fastest: for far = 2, m = 0, k = 3, c = 1 the near index is 128 * (1 + 2
          // * 1) = 384.
          if (k < r)
            far_offsets[m + M * (k + r * c)] = offset[c];
          else
            near_offsets[m + M * (k - r + x * c)] = offset[c];
        }
        // Distances keep the unsplit k; m = 0, k = 0 gives 2.25 + 0.64 + 0.16 = 3.05.
        distances[m + M * k] = d2;
      }
  }

  AabcItems items() const {
    return {M,         bra_atom, ket_first,     ket_vector, far_offsets, near_offsets,
            distances, weights,  half_inverses, factors,    far_aux,     far_r};
  }
};

void AabcGroupBuild(benchmark::State& state) {
  const int far = static_cast<int>(state.range(0));
  const AabcWorkload w(far);
  const BlockPair& pair = w.lists.kinds[0].pairs[static_cast<std::size_t>(w.pair)];
  AabcGroup group;
  group.items = AabcWorkload::M;
  group.ket_prims = AabcWorkload::q;
  group.far_ket_prims = far;
  group.bra_prims = pair.degree;
  group.far_bra_prims = far > 0 ? pair.degree / 2 : 0;
  group.block_pair = w.pair;
  group.bra_type = 4;
  group.ket_type = 4;
  const BoysTable boys = FNU();
  std::vector<double> trunk(3'000'000);
  const AabcItems items = w.items();
  double sum = 0;
  for (auto _ : state) {
    // Summing one integral per callback gives the results a use that DoNotOptimize can hold on to.
    MKAABC(group, items, {w.lists.kinds[0], pair}, boys, trunk,
           [&](const IntegralBatch&, std::span<double> integrals, int) { sum += integrals[0]; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * AabcWorkload::M);
}
BENCHMARK(AabcGroupBuild)->ArgName("far")->Arg(0)->Arg(2);

}  // namespace
}  // namespace torvex
