#pragma once

// The old-path driver of the three-centre class (aa|bc): the bra a block pair of one atom a, the
// ket a shell pair on two different atoms b and c (a may be either). Every ket shell pair of the
// strip that the screening admits is counted for its significant primitive pairs (its contraction
// degree d) and collected with the pairs of the same shell types and degree into batches of at most
// 128. A batch's ket primitive pairs are made once; then, for each bra kind and each bra atom, the
// (bra atom, ket pair) items are sorted into cells by the correction they need and handed to the
// builder with the kind's block pairs.
//
// Every item is built exactly (no ket primitive pair is taken in its multipole form): the exact
// form is what the fully analytic mode and the derivative builders need, and what the classical
// form only approximates.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "numerics/boys.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/driver_state.hpp"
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
};

/// One ket shell pair of a batch: atoms b and c and their one-l blocks (0-based, b's of l >= c's).
struct KetPair {
  int b = 0, c = 0;
  int block_b = 0, block_c = 0;
  int size_class = 0;
};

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
