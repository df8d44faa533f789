// The new (aa|bc) path's Coulomb part over a small cluster: six atoms with two-term s, p and d
// shells, every bc pair of the cluster in batches by type and degree, every atom a, every product
// exact. Routes as DECISOR picks them, and each route forced, to show what the choice gains.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "two_electron/new_aabc/bc_pair_batch.hpp"
#include "two_electron/pairs/one_centre_density.hpp"

namespace torvex {
namespace {

// Assembles a six-atom cluster once and times PROCBCN over its bc pairs, with the route either
// chosen by DECISOR or fixed by the benchmark argument. The constructor works in dependency order:
// shells give the basis, the basis gives the pair lists and cutoffs, the density gives rho, and
// the cutoffs decide the degree under which each bc pair is filed. The benchmark then walks these
// batches, and its consumer passes the Coulomb results to FLOUTBCDEB with a view of J.
struct NewAabcWorkload {
  std::vector<double> exponents{2.3, 0.41}, coefficients{0.7, 0.5};
  std::vector<std::array<double, 3>> centres;
  std::vector<std::vector<Block>> blocks;
  std::vector<int> kinds, elements;
  PairBasis basis;
  AtomPairLists lists;
  PrimitivePairCutoffs cutoffs;
  BoysCutoffs tcut = boys_cutoffs(1e-12);
  BoysTable boys = FNU();
  std::vector<double> density, rho;
  std::map<std::pair<int, int>, std::vector<KetPair>> batches;
  int nbf = 0;

  NewAabcWorkload() {
    for (int a = 0; a < 6; ++a) {
      // The atoms sit on a ring of radius 1.7, in steps close to a sixth of a turn, with z
      // alternating between 0 and 0.3.
      centres.push_back({1.7 * std::cos(a * 1.05), 1.7 * std::sin(a * 1.05), 0.3 * (a % 2)});
      std::vector<Block> b;
      for (int l = 0; l <= 2; ++l) {
        // nbf is the running function offset here: each atom adds 1 + 3 + 6 = 10, which ends at
        // 60.
        b.push_back({l, (l + 1) * (l + 2) / 2, nbf, exponents, coefficients, {}, {}});
        nbf += (l + 1) * (l + 2) / 2;
      }
      blocks.push_back(b);
      kinds.push_back(0);
      elements.push_back(8);
    }
    basis = pair_basis(blocks, kinds, std::pow(std::numbers::pi, 1.5));
    lists = ATPR(basis);
    cutoffs = SETAPCUT(1e-12, basis);
    density.assign(static_cast<std::size_t>(nbf * nbf), 0.0);
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j < nbf; ++j)
        density[static_cast<std::size_t>(i + nbf * j)] = 1.0 / (1 + std::abs(i - j));
    // Must equal the number of functions per atom, as both the block size and the atom offsets a *
    // m rest on it.
    const int m = 10;
    std::vector<double> atom_blocks(static_cast<std::size_t>(m * m * 6));
    std::vector<std::int32_t> offsets;
    for (int a = 0; a < 6; ++a) {
      // Copies the diagonal block of atom a out of the full density: a = 2, p = 1, q = 3 reads row
      // 21, column 23, which is 1/3, into element 231.
      offsets.push_back(a * m);
      for (int q = 0; q < m; ++q)
        for (int p = 0; p < m; ++p)
          atom_blocks[static_cast<std::size_t>(p + m * (q + m * a))] =
              density[static_cast<std::size_t>(a * m + p + nbf * (a * m + q))];
    }
    rho = ZTRNSFMAA(lists, basis, {atom_blocks, m, offsets});
    const BcPairSource source{basis, centres, cutoffs, {}, tcut};
    for (int b = 0; b < 6; ++b)
      for (int c = 0; c < 6; ++c)
        for (int jb = 0; jb < 3 && c != b; ++jb)
          for (int jc = 0; jc <= jb; ++jc) {
            // Equal shells on b and c would turn up twice with the atoms swapped, so only c < b is
            // kept. Unequal shells need both atom orders, since s on b with p on c is another pair
            // than the reverse.
            if (jb == jc && c > b) continue;
            const KetPair pair{b, c, jb, jc, 2};
            int degree = 0;
            // The callback only counts the primitive pairs reported; PROCBCN takes one degree for
            // a whole list, hence the batch key.
            source.significant_pairs(pair, [&](int, int) { ++degree; });
            batches[{pair_type_of(jb, jc), degree}].push_back(pair);
          }
  }
};

void NewAabcCoulomb(benchmark::State& state) {
  // Static, so the routes share one workload and its setup is paid once.
  static const NewAabcWorkload w;
  const int forced = static_cast<int>(state.range(0));
  const BcPairSource source{w.basis, w.centres, w.cutoffs, {}, w.tcut};
  const NearPairFlags near(6);
  RouteChooser chooser = DECISOR;
  // Argument 0 keeps DECISOR; 1 to 4 return that route whatever the sizes are.
  if (forced > 0) chooser = [forced](const RouteSizes&, int) { return forced; };
  const NewAabcInput input{
      source,
      w.lists,
      {4, 0, 0},
      near,
      w.elements,
      ConstMatrixView(w.density.data(), static_cast<std::size_t>(w.nbf), static_cast<std::size_t>(w.nbf)),
      0,
      w.rho,
      false,
      0,
      true,
      3'000'000,
      w.boys,
      chooser};
  std::vector<double> J(w.density.size()), trunk(1'000'000);
  const MatrixView coulomb(J.data(), static_cast<std::size_t>(w.nbf), static_cast<std::size_t>(w.nbf));
  const CoulombConsumer consumer{[&](const CoulombBatch& b, int part) {
                                   // Both callbacks pass over calls whose part is 1 or lower.
                                   if (part > 1) FLOUTBCDEB(b, coulomb, 0);
                                 },
                                 [&](const CoulombBatch& b, int part) {
                                   if (part > 1) FLOUTBCDEB(b, coulomb, 0);
                                 },
                                 {}};
  for (auto _ : state) {
    // A new arena over the same storage for each iteration; the batches of one iteration share it.
    TrunkArena arena(trunk);
    for (const auto& [key, pairs] : w.batches) PROCBCN(input, pairs, key.second, arena, consumer);
    benchmark::DoNotOptimize(J.data());
  }
}
BENCHMARK(NewAabcCoulomb)
    ->ArgName("route")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvex
