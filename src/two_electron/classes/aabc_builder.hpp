#pragma once

// The three-centre class (aa|bc) of the old path: a bra that is a block pair of one atom a and a
// ket that is a shell pair on atoms b and c (either of which may be a itself). The batch driver
// collects the ket pairs of a kind of bra atom into an ordered list of items (one bra atom with one
// ket pair each), splits it into groups and hands each group to MKAABC, which cuts it into batches
// of at most 128 quartets and builds them by one of three routes:
//   CLASSIC  every primitive pair far on both sides: the multipole form alone;
//   AVANT    no far pairing: every primitive quartet exactly;
//   GOULASH  the rest: the near ket primitive pairs exactly, the far ones exactly with the diffuse
//            bra primitive pairs and in the multipole form with the compact ones.
// A far ket primitive pair sees the bra's compact primitive pairs as point multipoles at a: their
// R-integrals depend only on its displacement Q - a, and the bra pairs enter only through the sums
// S_m = sum_j K_j (2p_j)^(m-1) of their weights.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/pairs/atom_pairs.hpp"

namespace torvex {

/// The ordered list of M items that the batch driver prepares for one bra kind. Arrays over the
/// items have the item index fastest (leading dimension M); over ket primitive pairs the far ones
/// come first. Functions are 0-based.
struct AabcItems {
  int count = 0;                              // M
  std::span<const std::int32_t> bra_atom;     // (M): the bra atom's position among its kind's atoms
  std::span<const std::int32_t> ket_first;    // (M, 2): first function of the ket's first and second shell
  std::span<const double> ket_vector;         // (M, 3): the ket's second atom minus its first
  std::span<const double> far_offsets;        // (M, kcl, 3): Q - a of each far ket primitive pair
  std::span<const double> near_offsets;       // (M, q - kcl, 3): the same for the near ones
  std::span<const double> distance_squares;   // (M, q): |Q - a|^2, far first
  std::span<const double> ket_weights;        // (M, q): the ket pair's prefactor of each primitive pair
  std::span<const double> ket_half_inverses;  // (M, q): 1/(2q) of each ket primitive pair
  std::span<const double> ket_factors;        // (M, q, 2): the ket transfer's two factors (exponents)
  std::span<const double> far_auxiliary;      // (M, kcl, L + 1): multipole [0]^(m), m = 0..L
  std::span<const double> far_r;              // (M, kcl, U): multipole R-integrals of degrees 1..L
};

/// One group: items first_item .. first_item + items - 1 of the list, all with the same bra block
/// pair, ket pair type, primitive counts and far counts.
struct AabcGroup {
  int items = 0;          // m
  int first_item = 0;     // s
  int ket_prims = 0;      // q
  int far_ket_prims = 0;  // kcl: the first kcl ket primitive pairs are far
  int bra_prims = 0;      // n
  int far_bra_prims = 0;  // i: the first i (most compact) bra primitive pairs may be taken classically
  int block_pair = 0;     // ip: 0-based block pair of the kind
  int kind = 0;           // 0-based atom kind
  int bra_type = 0;
  int ket_type = 0;
  int code = 3;  // the consumer's J/K code: 1 K only, 2 J only, 3 both

  int L() const;
  int near_ket_prims() const { return ket_prims - far_ket_prims; }   // x
  int exact_bra_prims() const { return bra_prims - far_bra_prims; }  // e
};

enum class AabcRoute { classic, exact, mixed };  // CLASSIC, AVANT, GOULASH
AabcRoute aabc_route(const AabcGroup& group);

/// The words per quartet that a route's sizer plans (GTOF4 classic, GTOF5 exact, GTOF6 mixed),
/// and the batch length they give in `free_words` of trunk: min(128, free / words). Fatal when not
/// one quartet fits.
std::int64_t aabc_words_per_quartet(const AabcGroup& group);
int GTOF4(const AabcGroup& group, std::int64_t free_words);
int GTOF5(const AabcGroup& group, std::int64_t free_words);
int GTOF6(const AabcGroup& group, std::int64_t free_words);

/// Where a batch of one group goes: the finished integrals I(n, bra product, ket product) with the
/// quartet's first functions, and the group's code.
using AabcConsumer = std::function<void(const IntegralBatch& batch, std::span<double> integrals, int code)>;

/// The bra data of a group: the kind's primitive pairs and the block pair.
struct AabcBra {
  const KindPairs& kind;
  const BlockPair& pair;
};

/// The per-quartet first functions of a batch (NOIR): the bra block pair's two blocks on the bra
/// atom of each item, the ket's two shells; and the ket vector of each item (N x 3).
struct AabcQuartets {
  std::array<std::array<std::int32_t, max_batch_quartets>, 4> first{};
  std::array<double, std::size_t{3} * max_batch_quartets> ket_vector{};
};
void NOIR(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, int first_item, int count,
          AabcQuartets& quartets);

/// Builds every batch of the group and hands each to `consumer`. The work areas come from `trunk`
/// (the driver's free words); the batch length is that of the route's sizer.
void MKAABC(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
            std::span<double> trunk, const AabcConsumer& consumer);

/// The route result of one batch: Q(n, ket Hermite block, bra Hermite block) over count quartets,
/// pair_hermite_2c_count(ket) by pair_hermite_1c_count(bra) blocks; its scratch comes from `arena`.
struct AabcRouteBatch {
  const AabcGroup& group;
  const AabcItems& items;
  const AabcBra& bra;
  const BoysTable& boys;
  int first_item = 0;  // item index of the batch's first quartet
  int count = 0;
};
/// The scratch words that the group's route takes for a batch of `count` quartets.
std::size_t aabc_route_words(const AabcGroup& group, int count);
void CLASSIC(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);
void AVANT(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);
void GOULASH(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);

/// The plans and batch builders of one builder of the class by route: the old path's (GTOF4,
/// GTOF5, GTOF6 with CLASSIC, AVANT, GOULASH), or those of the new path's exchange builder.
struct AabcRouteFamily {
  using Plan = int (*)(const AabcGroup& group, std::int64_t free_words);
  using Builder = void (*)(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena);
  Plan classic_plan, exact_plan, mixed_plan;
  Builder classic, exact, mixed;
};
/// The batch loop of MKAABC with the family's plan and builder for the group's route: NOIR, the
/// route's Hermite result, the Cartesian transfer, the consumer; a batch never longer than the
/// areas here hold.
void build_aabc_batches(const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
                        const BoysTable& boys, std::span<double> trunk, const AabcConsumer& consumer,
                        const AabcRouteFamily& family);

}  // namespace torvex
