#pragma once

// The exchange part of the new path's (aa|bc) quartets (MKAABCKO). The Coulomb builders contract
// the (r, m) tables with the densities and never form an integral; exchange needs the integrals
// themselves, so this builder forms them by the classic transfer, batch by batch, and hands each
// batch to the exchange-only contraction. Its quartets, routes and regions are those of the old
// path's builder: a step's entries are items, the far bc products first, the step's classical aa
// products taken in the multipole form against them.
//
//   classic  (np - X = 0, no near products)  GTOF4 and CLASSIC
//   exact    (kcl = 0 or X = 0)               GTOF5K and AVANTK
//   mixed    (the rest)                       GTOF6K and GOULASHK

#include <cstdint>
#include <span>

#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/trunk_arena.hpp"

namespace torvex {

/// The exact and the mixed plan: B = min(128, free words / D), D the words per entry of the old
/// builder's exact and mixed plans, whose regions these are (at L = 0, D = 4 np ndeg + 4 and
/// max(6 kcl, 3 P) + P + 5 with P = max(np nn, (np - X) kcl)). Free words short of one entry stop
/// the run: " no aabc quartet fits in the trunk.".
int GTOF5K(const AabcGroup& group, std::int64_t free_words);
int GTOF6K(const AabcGroup& group, std::int64_t free_words);

/// The exact batch: every aa product with every bc product, the Hermite result (nb, W, h).
void AVANTK(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);
/// The mixed batch: the near bc products exactly with every aa product, the far ones exactly with
/// the aa products X + 1..np and in the multipole form with 1..X, all in one result.
void GOULASHK(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);

/// Every batch of the group's quartets in Cartesian form, (nb, cart(aa), cart(bc)), handed to
/// `consumer` with the group's code (the step's aabc_part).
void MKAABCKO(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
              std::span<double> trunk, const AabcConsumer& consumer);

}  // namespace torvex
