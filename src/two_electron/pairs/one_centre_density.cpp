/*
 * Turns the atoms' diagonal density blocks into one-centre Hermite components, one run of words
 * per block pair. ZTRNSFMAA allocates the zeroed array and TRNSFMAADEN fills it: for each pair
 * type present it gets one map from TRNSAA and applies it through FOLDAA to the matching block
 * pairs. The pair lists and the basis must describe the same kinds with their atoms in the same
 * order, because both are indexed together.
 */
#include "two_electron/pairs/one_centre_density.hpp"

#include <algorithm>
#include <array>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/sparse_maps.hpp"

namespace torvex {

namespace {

// The most entries of one Hermite component.
constexpr int max_map_entries = 50;

}  // namespace

OneCentreDensityMap TRNSAA(int pair_type) {
  OneCentreDensityMap map;
  const int h = pair_hermite_1c_count[static_cast<std::size_t>(pair_type)];
  map.components = h;
  map.count.assign(static_cast<std::size_t>(h), 0);
  // Products are numbered from 1, so a slot left at 0 is recognisably empty; FOLDAA ends the run
  // if it meets one within a component's count.
  map.product.assign(static_cast<std::size_t>(h) * max_map_entries, 0);
  map.coefficient.assign(static_cast<std::size_t>(h) * max_map_entries, 0.0);
  if (pair_type == 0) {
    map.count[0] = 1;
    map.product[0] = 1;
    map.coefficient[0] = 1.0;
    return map;
  }
  if (pair_type > 5) {
    out().list("Code in llb >2 in recur");
    SPLAT();
  }
  // The arrays must have their full size before this call, which fills them in place with h as the
  // stride between successive entries of a component.
  one_centre_map(pair_type, {h, map.count, map.product, map.coefficient});
  return map;
}

void FOLDAA(const OneCentreDensityMap& map, int pair_type, int r0, int c0, const double* atom_block, int m,
            std::span<double> result) {
  // The second block's component runs fastest in the product number, so its Cartesian count is the
  // divisor that splits the number again.
  const int nb = cartesian_count(pair_angular[static_cast<std::size_t>(pair_type)].lb);
  const auto um = static_cast<std::size_t>(m);
  for (int k = 0; k < map.components; ++k) {
    double sum = 0.0;
    for (int e = 0; e < map.count[static_cast<std::size_t>(k)]; ++e) {
      const auto at = static_cast<std::size_t>(e) * static_cast<std::size_t>(map.components) +
                      static_cast<std::size_t>(k);
      const int f = map.product[at];
      if (f == 0) {
        job_log().list("ZERO IBCO IN FOLDAA");
        SPLAT();
      }
      // For a dp pair nb = 3, so product 5 gives c1 = 1, c2 = 1 and product 3 gives c1 = 0, c2 =
      // 2.
      const int c1 = (f - 1) / nb, c2 = (f - 1) % nb;
      // The factor 2 also applies to a block paired with itself; the matching 1/2 for that case
      // sits in the weights of KindPrimitivePairs.
      sum += 2.0 * map.coefficient[at] *
             atom_block[static_cast<std::size_t>(r0 + c1) + um * static_cast<std::size_t>(c0 + c2)];
    }
    // The value is assigned, not added, so earlier contents of the result are lost and a component
    // without entries becomes 0.
    result[static_cast<std::size_t>(k)] = sum;
  }
}

void TRNSFMAADEN(const AtomPairLists& lists, const PairBasis& basis, const AtomBlockDensity& density,
                 std::span<double> rho) {
  // The pair types present, in order of first appearance, and which kinds hold each.
  std::vector<int> types;
  // The arrays are value-initialised, so each flag starts as false.
  std::vector<std::array<bool, pair_type_count>> holds(lists.kinds.size());
  for (std::size_t kind = 0; kind < lists.kinds.size(); ++kind)
    for (const BlockPair& p : lists.kinds[kind].pairs) {
      if (std::find(types.begin(), types.end(), p.type) == types.end()) types.push_back(p.type);
      holds[kind][static_cast<std::size_t>(p.type)] = true;
    }
  const auto m = static_cast<std::size_t>(density.dimension);
  for (int type : types) {
    const OneCentreDensityMap map = TRNSAA(type);
    const auto h = static_cast<std::size_t>(map.components);
    for (std::size_t kind = 0; kind < lists.kinds.size(); ++kind) {
      if (!holds[kind][static_cast<std::size_t>(type)]) continue;
      const KindPairs& k = lists.kinds[kind];
      const AtomKindBasis& kb = basis.kinds[kind];
      for (std::size_t i = 0; i < kb.atoms.size(); ++i) {
        const int atom = kb.atoms[i];
        // First functions are numbered through the molecule but the density block through the
        // atom; subtracting this offset converts one to the other.
        const int offset = density.atom_function_offset[static_cast<std::size_t>(atom)];
        const double* block = density.blocks.data() + m * m * static_cast<std::size_t>(atom);
        for (std::size_t ip = 0; ip < k.pairs.size(); ++ip) {
          if (k.pairs[ip].type != type) continue;
          // Pair tables are indexed by i, the atom's position within its kind, whereas the density
          // block above is found by the atom's number in the molecule.
          const std::array<int, 2> first = k.atom_pair_first_function[i][ip];
          FOLDAA(map, type, first[0] - offset, first[1] - offset, block, density.dimension,
                 rho.subspan(static_cast<std::size_t>(k.atom_pair_hermite_offset[i][ip]), h));
        }
      }
    }
  }
}

std::vector<double> ZTRNSFMAA(const AtomPairLists& lists, const PairBasis& basis,
                              const AtomBlockDensity& density) {
  std::vector<double> rho(static_cast<std::size_t>(lists.pair_hermite_total), 0.0);
  TRNSFMAADEN(lists, basis, density, rho);
  return rho;
}

}  // namespace torvex
