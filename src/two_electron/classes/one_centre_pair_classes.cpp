// The class drivers of (aa|aa) and (aa|bb): which quartets of block pairs they meet, in which
// batches.

#include "two_electron/classes/one_centre_pair_classes.hpp"

#include <algorithm>

namespace torvex {
namespace {

/// Visits every class (bra type, ket type) with the ket type not after the bra type, in the order
/// la, lb <= la, lc <= la, ld <= (lb when lc = la, else lc).
template <class Visit>
void for_each_type_pair(Visit&& visit) {
  // The bounds keep bra index at or above ket index in the order ss, ps, pp and so on: with
  // momenta up to 1 there are three pair types and 1 + 2 + 3 = 6 visits. A visitor therefore never
  // meets the mirrored class (ket, bra) and has to account for it itself when the types differ.
  for (int la = 0; la <= max_integral_l; ++la)
    for (int lb = 0; lb <= la; ++lb)
      for (int lc = 0; lc <= la; ++lc)
        for (int ld = 0; ld <= (lc == la ? lb : lc); ++ld) visit(pair_type_of(la, lb), pair_type_of(lc, ld));
}

/// The block pairs of kind `kind` in one pair class (empty when the kind has none).
std::span<const int> class_pairs(const PairDegreeClass& c, int kind) {
  // The per-kind list may be shorter than the number of kinds, so the index is tested before it is
  // used and a kind past the end simply contributes no pairs.
  if (static_cast<std::size_t>(kind) >= c.kind_pairs.size()) return {};
  return c.kind_pairs[static_cast<std::size_t>(kind)];
}

// Turns positions inside a kind into one quartet. The atom arguments count within the kind's atom
// list, not over the molecule, and the same position picks the row of atom_pair_first_function, so
// those two lists must run in the same atom order. The result stores the molecule-wide atom
// numbers and the first functions in the order i, j of the bra, then k, l of the ket.
PairQuartet quartet_of(const OneCentrePairData& data, int bra_kind, int bra_atom_in_kind, int bra_pair,
                       int ket_kind, int ket_atom_in_kind, int ket_pair) {
  const auto& bra_atoms = data.basis.kinds[static_cast<std::size_t>(bra_kind)].atoms;
  const auto& ket_atoms = data.basis.kinds[static_cast<std::size_t>(ket_kind)].atoms;
  const auto& bra_first =
      data.lists.kinds[static_cast<std::size_t>(bra_kind)].atom_pair_first_function[static_cast<std::size_t>(
          bra_atom_in_kind)][static_cast<std::size_t>(bra_pair)];
  const auto& ket_first =
      data.lists.kinds[static_cast<std::size_t>(ket_kind)].atom_pair_first_function[static_cast<std::size_t>(
          ket_atom_in_kind)][static_cast<std::size_t>(ket_pair)];
  return PairQuartet{bra_atoms[static_cast<std::size_t>(bra_atom_in_kind)],
                     ket_atoms[static_cast<std::size_t>(ket_atom_in_kind)],
                     bra_kind,
                     ket_kind,
                     bra_pair,
                     ket_pair,
                     {bra_first[0], bra_first[1], ket_first[0], ket_first[1]}};
}

/// Collects quartets and hands each full batch, and the remainder on `flush`, to the builder.
class BatchCollector {
 public:
  BatchCollector(QuartetClass c, int length, std::function<void(const PairQuartetBatch&)> build)
      : class_(c), list_(length), build_(std::move(build)) {}
  void add(const PairQuartet& q) {
    if (list_.push(q)) flush();
  }
  // There is no flush on destruction: a driver must call this once after its last add, or the
  // quartets of a partly filled batch are lost.
  void flush() {
    if (list_.empty()) return;
    // The batch only views the list's entries, which are cleared right after the call, so the
    // builder must finish with them before it returns.
    build_(PairQuartetBatch{class_, list_.entries()});
    list_.clear();
  }

 private:
  QuartetClass class_;
  QuartetList<PairQuartet> list_;
  std::function<void(const PairQuartetBatch&)> build_;
};

int kind_count(const OneCentrePairData& data) {
  return static_cast<int>(data.lists.kinds.size());
}

}  // namespace

void AAAA(const OneCentrePairData& data, TrunkArena& arena, const IntegralConsumer& consume) {
  for_each_type_pair([&](int ab, int cd) {
    for (const PairDegreeClass& bra_class : data.lists.degree_classes[static_cast<std::size_t>(ab)])
      for (const PairDegreeClass& ket_class : data.lists.degree_classes[static_cast<std::size_t>(cd)]) {
        const QuartetClass c{ab, cd, bra_class.degree, ket_class.degree};
        BatchCollector batches(c, GTAABB(c, data.boys, arena.available()),
                               [&](const PairQuartetBatch& b) { MKAAAA(data, b, arena, consume); });
        // Bra and ket share one kind and one atom here, so a single kind loop serves both pairs.
        for (int kind = 0; kind < kind_count(data); ++kind) {
          const auto& atoms = data.basis.kinds[static_cast<std::size_t>(kind)].atoms;
          for (int ip1 : class_pairs(bra_class, kind))
            for (std::size_t a = 0; a < atoms.size(); ++a) {
              // The index a * (natoms + 1) is the diagonal entry (a, a) of the orbit table: with 5
              // atoms, atom 2 reads entry 12 = 2 + 5 * 2. A negative entry drops the atom for this
              // bra pair before any ket pair is looked at.
              if (data.symmetry.active &&
                  data.symmetry.orbit_index[static_cast<std::size_t>(atoms[a]) *
                                            static_cast<std::size_t>(data.symmetry.natoms + 1)] < 0)
                continue;
              // For equal types the degree loops meet both orders of two different degree classes,
              // and comparing pair numbers keeps one: pairs 5 and 3 are taken as (5|3) only, while
              // (5|5) stays. For different types the pair numbers are unrelated and no test
              // applies.
              for (int ip2 : class_pairs(ket_class, kind))
                if (ab != cd || ip2 <= ip1)
                  batches.add(
                      quartet_of(data, kind, static_cast<int>(a), ip1, kind, static_cast<int>(a), ip2));
            }
        }
        batches.flush();
      }
  });
}

void AABB(const OneCentrePairData& data, const PairQuartetBuilder& builder, const PairQuartetSizer& sizer,
          TrunkArena& arena) {
  constexpr int tile = 15;
  const int natoms = static_cast<int>(data.coordinates.size());
  // Both strip ends are inclusive, hence the + 1; a last atom below the first gives no ket tiles
  // and no work.
  const int strip_atoms = data.strip_last_atom - data.strip_first_atom + 1;
  for (int bra_tile = 0; bra_tile * tile < natoms; ++bra_tile)
    for (int ket_tile = 0; ket_tile * tile < strip_atoms; ++ket_tile) {
      // Tile ends are inclusive and cut at the last atom: 32 atoms give bra tiles 0-14, 15-29 and
      // 30-31. Ket tiles count from the strip's start, so a strip of atoms 20 to 40 gives 20-34
      // and 35-40.
      const int bra_first = bra_tile * tile, bra_last = std::min(bra_first + tile, natoms) - 1;
      const int ket_first = data.strip_first_atom + ket_tile * tile;
      const int ket_last = std::min(ket_first + tile - 1, data.strip_last_atom);
      for_each_type_pair([&](int ab, int cd) {
        for (const PairDegreeClass& bra_class : data.lists.degree_classes[static_cast<std::size_t>(ab)])
          for (const PairDegreeClass& ket_class : data.lists.degree_classes[static_cast<std::size_t>(cd)]) {
            const QuartetClass c{ab, cd, bra_class.degree, ket_class.degree};
            // The collector lives inside the tile loops, so a batch never mixes atoms of two tile
            // pairs, even when it is far from full.
            BatchCollector batches(c, sizer(c, data.boys, arena.available()),
                                   [&](const PairQuartetBatch& b) { builder(data, b, arena); });
            for (int bra_kind = 0; bra_kind < kind_count(data); ++bra_kind)
              for (int ip : class_pairs(bra_class, bra_kind))
                for (int ket_kind = 0; ket_kind < kind_count(data); ++ket_kind)
                  for (int jp : class_pairs(ket_class, ket_kind)) {
                    const auto& bra_atoms = data.basis.kinds[static_cast<std::size_t>(bra_kind)].atoms;
                    const auto& ket_atoms = data.basis.kinds[static_cast<std::size_t>(ket_kind)].atoms;
                    for (std::size_t a = 0; a < bra_atoms.size(); ++a) {
                      const int A = bra_atoms[a];
                      if (A < bra_first || A > bra_last) continue;
                      for (std::size_t k = 0; k < ket_atoms.size(); ++k) {
                        const int C = ket_atoms[k];
                        // With equal types, exchanging bra and ket gives the same set of quartets
                        // again, so only C < A is kept. With different types, (A|C) and (C|A) put
                        // the two pair types on opposite atoms and are distinct integrals, so both
                        // stay.
                        if (C < ket_first || C > ket_last || C == A || (cd == ab && C > A)) continue;
                        // The orbit table is asked with the larger atom first whichever side it is
                        // on, so both orders of an atom pair are kept or dropped together.
                        if (data.symmetry.active && !data.symmetry.represents(std::max(A, C), std::min(A, C)))
                          continue;
                        batches.add(quartet_of(data, bra_kind, static_cast<int>(a), ip, ket_kind,
                                               static_cast<int>(k), jp));
                      }
                    }
                  }
            batches.flush();
          }
      });
    }
}

}  // namespace torvex
