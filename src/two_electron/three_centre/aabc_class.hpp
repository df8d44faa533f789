#pragma once

// The old-path driver of the three-centre class (aa|bc): the bra a block pair of one atom a, the
// ket a shell pair on two different atoms b and c (a may be either). Every ket shell pair of the
// strip that the screening admits is counted for its significant primitive pairs (its contraction
// degree d) and collected with the pairs of the same shell types and degree into batches of at most
// 128. A batch's ket primitive pairs are made once; then, for each bra kind and each bra atom, the
// (bra atom, ket pair) items are sorted into cells by the correction they need and handed to the
// builder with the kind's block pairs.
//
// Without the far form every item is built exactly: that is what the fully analytic mode and the
// derivative builders need, and what the classical form only approximates. With it, a ket
// primitive pair far from the bra atom a meets the bra's compact primitive pairs as point
// multipoles at a (the builder's classical and mixed routes); the items of a cell are sorted by
// their nearest far ket primitive pair, so that each bra primitive pair is taken classically for a
// run of items at the end of the cell and exactly for the rest.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "numerics/boys.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/classes/quartet_screen.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/driver_state.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/near_pairs.hpp"

namespace torvex {

/// Most significant primitive pairs of one ket shell pair.
inline constexpr int max_ket_degree = 169;

/// The screening of a ket shell pair: its overlap estimate S and the two thresholds (`keycut`
/// entries "bc pair 1." and "bc pair 2."). Without an estimate every pair counts as large.
struct KetPairScreening {
  /// S of block `block_b` of atom b with block `block_c` of atom c (0-based atoms; blocks in the
  /// basis numbering, an sp block one block).
  std::function<double(int b, int block_b, int c, int block_c)> estimate;
  double first_threshold = 0;
  double second_threshold = 0;

  double value(int b, int block_b, int c, int block_c) const;
  /// 2 when S reaches the second threshold, 1 the first, else 0.
  int size_class(double s) const;
};

/// The multipole form of far ket primitive pairs. A ket primitive pair (exponent sum p, centre P)
/// of a ket class of total l L_bc is far from the bra atom a when |P - a|^2 > 4 T(L_bc + 8) / (2p);
/// a bra primitive pair of exponent sum p_aa and pair type of total l L_aa is compact for an item
/// when every far ket pair of the item lies beyond 4 T(L_bc + L_aa) / (2 p_aa). T(m) is the Boys
/// argument beyond which the far form of F_m errs by less than the accuracy.
struct AabcFarForm {
  static constexpr int orders = 17;
  bool enabled = false;
  std::array<double, orders> cutoffs{};  // T(0..16)

  double T(int m) const { return cutoffs.at(static_cast<std::size_t>(m)); }
};

/// The far form of `accuracy` ("epsaabc...", positive): T(0..15) as the Boys cut-offs give them and
/// T(16), which a g-g ket pair needs, by the same chain one order further (CALCTCUT from T(15)).
AabcFarForm aabc_far_form(double accuracy);

/// The bra primitive pairs of one atom kind by their classical radius (RPOINT): per primitive pair
/// 4 T(L_bc + L_aa) / (2p) with its block pair and its 0-based position in the pair, in ascending
/// order of the radius.
struct AaRadiusList {
  std::vector<double> radius;
  std::vector<int> pair;
  std::vector<int> offset;
};
/// Most bra primitive pairs of one kind in the list.
inline constexpr int max_kind_radius_entries = 2200;
/// The lists of every kind for a ket class of total l `ket_L`; more than 2200 primitive pairs in a
/// kind ends the run (" nshp too small in rpoint: ").
std::vector<AaRadiusList> RPOINT(const AtomPairLists& lists, int ket_L, const AabcFarForm& far);
/// The same lists with the new path's fixed radius 120 / (2p) of every bra primitive pair (RPOINTN).
std::vector<AaRadiusList> RPOINTN(const AtomPairLists& lists);
/// One kind's list from its entries in kind order (radius, index, 0-based offset): sorted by
/// ascending radius, entries of equal radius in kind order. The one sort of RPOINT, RPOINTN and
/// RPOINTNEW; more than 2200 entries ends the run (" nshp too small in rpoint: ").
AaRadiusList sorted_radius_list(std::span<const double> radius, std::span<const int> index,
                                std::span<const int> offset);

/// The (aa|bc) Coulomb part of the gradient times 8 for the first `atoms` atoms (EIGHTAM); no
/// program calls it.
void EIGHTAM(int atoms, GradientParts& parts);

/// The exact-entry counts T(p, o) of one cell of n items sorted by ascending nearest far distance:
/// for block pair p and offset o = 0..n_p (n_p its primitive pairs, T(p, n_p) = n the sentinel),
/// the number of leading items for which the primitive pair at offset o must be built exactly (the
/// items whose nearest far distance does not reach its radius). Runs shorter than min(n, 40) items
/// are merged into the exact run before them.
std::vector<std::vector<int>> exact_entry_counts(const AaRadiusList& list, const KindPairs& kind,
                                                 std::span<const double> sorted_far_distances);

/// What the (aa|bc) class reads.
struct AabcClassInput {
  const PairBasis& basis;
  const AtomPairLists& lists;
  std::span<const std::array<double, 3>> coordinates;  // per atom (0-based), bohr
  std::span<const int> element_numbers;                // per atom
  const PrimitivePairCutoffs& cutoffs;
  const NearPairFlags& near;  // 1-based atoms
  AtomPairSymmetry symmetry;
  KetPairScreening screening;
  JkLevels levels;
  AteiMode mode = AteiMode::energy;
  int strip_first_atom = 0;  // 0-based, inclusive: the atoms c of the ket pairs
  int strip_last_atom = 0;
  AabcFarForm far_form{};                 // energy mode only: derivatives are always exact
  const QuartetScreen* screen = nullptr;  // ket pairs whose every quartet is below its bound are dropped
};

/// One ket shell pair of a batch: atoms b and c and their one-l blocks (0-based, b's of l >= c's).
struct KetPair {
  int b = 0, c = 0;
  int block_b = 0, block_c = 0;
  int size_class = 0;
};

/// The block of the basis numbering (an sp block one block) that one-l block `block` of an atom with
/// one-l blocks `blocks` belongs to (OLDBL): the p part of an sp block shares the s part's number.
int OLDBL(const std::vector<PairBlock>& blocks, int block);

/// The (bra atom, ket pair) combination's correction (its `aabc_mode`): 2 x the size class when
/// jcor >= 4, plus the near flag of (b, c) when kcor >= 2 and a is b or c. 0 nothing, 1 K only,
/// 2 or 4 J, 3 or 5 J and K.
int aabc_mode(const JkLevels& levels, const NearPairFlags& near, const KetPair& pair, int a);
/// The consumer's J/K code of a mode 1..5: 1 exchange only, 2 Coulomb only, 3 both.
int aabc_part(int mode);

/// The builder a batch of items goes to, with the bra block pair and the free trunk.
using AabcBuilder = std::function<void(const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
                                       std::span<double> trunk)>;

/// The class (AABC): ket classes l_b = 0..4, l_c = 0..l_b; every admitted ket pair of the strip
/// in batches of one degree, each batch handed on per bra kind and cell (PROCBC, PROCABC). A
/// degree above 169 ends the run ("Hey !  Ncon > npcn!").
void AABC(const AabcClassInput& input, const AabcBuilder& builder, std::span<double> trunk);

}  // namespace torvex
