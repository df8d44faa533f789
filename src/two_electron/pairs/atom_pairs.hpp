#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "two_electron/pairs/exponent_classes.hpp"
#include "two_electron/pairs/pair_basis.hpp"

namespace torvex {

// The one-centre shell pairs of the molecule: every pair of blocks of one atom, with its primitive
// pairs, made once per atom kind and shared by the kind's atoms. Built once per geometry (ATPR).

/// Most block pairs of one kind in one pair class, and distinct degrees of one pair type.
inline constexpr int max_class_pairs = 30;
inline constexpr int max_type_degrees = 12;
/// Most Hermite degrees a kind's term lists may use (the list holds 14).
inline constexpr int max_kind_hermite_degrees = 14;

/// A pair (i, j), j <= i, of blocks of one atom. The first block is the one of larger l (of equal
/// l, block i). Its primitive pairs are all pairs of the two blocks, only pb <= pa when i = j.
struct BlockPair {
  int first_block = 0;  // 0-based blocks of the kind
  int second_block = 0;
  int type = 0;                // pair_type of (l first, l second)
  int degree = 0;              // contraction degree n: primitive pairs of the block pair
  std::size_t first_pair = 0;  // position of its first primitive pair in the kind's arrays
};

/// The primitive pairs of all block pairs of a kind, each block pair's run sorted by ascending
/// 1/(2p) (largest p first; ties in heap-sort order). With a, b the exponents and ca, cb the
/// coefficients of the primitives of the first and second block, p = a + b, S the overlap constant
/// and la, lb the two l:
struct KindPrimitivePairs {
  /// K = f w ca cb sqrt(8) S (1/(2p))^(la + lb + 3/2); f = 1/2 for a block paired with itself, w = 2
  /// for its pairs pa != pb, both 1 otherwise.
  std::vector<double> weight;
  /// 1/(2p).
  std::vector<double> half_inverse;
  /// a and b.
  std::vector<double> first_exponent;
  std::vector<double> second_exponent;
  /// weight_sums[m][first_pair + i] = sum of K (2p)^m over the sorted pairs 0 .. n - 1 - i, m = 0..3:
  /// position 0 holds the sum over all pairs of the block pair, position n - 1 the first pair alone.
  std::array<std::vector<double>, 4> weight_sums;
};

/// The Hermite degrees that a kind's one-centre term lists use (`ipdo`), in first-seen order.
struct KindHermiteDegrees {
  std::vector<int> degrees;
  std::vector<bool> shifted;  // the degree came from a raised or lowered pair type (derivatives)
  int size = 0;               // sum of hermite_component_count over the degrees
};

/// The pair data of one atom kind.
struct KindPairs {
  std::vector<BlockPair> pairs;  // in enumeration order i = 0.., j = 0..i
  KindPrimitivePairs primitives;
  int max_pair_type = 0;
  KindHermiteDegrees hermite_degrees;
  /// Per atom of the kind (kind order) and block pair: the first functions of the first and second
  /// block on that atom.
  std::vector<std::vector<std::array<int, 2>>> atom_pair_first_function;
  /// Per atom of the kind and block pair: 0-based start of the block pair in one array holding
  /// pair_hermite_1c_count(type) words for every block pair of every atom.
  std::vector<std::vector<int>> atom_pair_hermite_offset;
  /// Per block: +1 the s part of an sp block, -1 its p part, 0 otherwise (all 0 with option 404).
  std::vector<int> sp_flags;
  KindExponentClasses exponent_classes;

  std::span<const double> weights(const BlockPair& p) const { return run(primitives.weight, p); }
  std::span<const double> half_inverses(const BlockPair& p) const { return run(primitives.half_inverse, p); }
  std::span<const double> first_exponents(const BlockPair& p) const {
    return run(primitives.first_exponent, p);
  }
  std::span<const double> second_exponents(const BlockPair& p) const {
    return run(primitives.second_exponent, p);
  }
  std::span<const double> weight_sums(const BlockPair& p, int m) const {
    return run(primitives.weight_sums[static_cast<std::size_t>(m)], p);
  }

 private:
  static std::span<const double> run(const std::vector<double>& v, const BlockPair& p) {
    return {v.data() + p.first_pair, static_cast<std::size_t>(p.degree)};
  }
};

/// A pair class: the block pairs of one pair type and one contraction degree.
struct PairDegreeClass {
  int degree = 0;
  std::vector<std::vector<int>> kind_pairs;  // per kind: its block pairs of the class, in order
};

/// The one-centre shell pairs of the molecule.
struct AtomPairLists {
  std::vector<KindPairs> kinds;
  /// Per pair type: its classes by contraction degree, largest first (at most 12).
  std::array<std::vector<PairDegreeClass>, 15> degree_classes;
  /// Per pair type present: 0-based start in arrays of pair_hermite_1c_count(type) words per type,
  /// and of ten times that; -1 for an absent type.
  std::array<int, 15> pair_type_offset{};
  std::array<int, 15> pair_type_offset_x10{};
  int pair_hermite_max = 0;
  int pair_type_max = 0;
  int pair_hermite_total = 0;  // length of the array of atom_pair_hermite_offset
  int exponent_class_count_max = 0;
  int exponent_class_size_max = 0;
};

/// The pair type obtained by raising, and by lowering, the l of the first block of a pair type
/// ss..fd by one; a negative value means the blocks change places, none_shift that there is none.
inline constexpr int no_shift = 666;
inline constexpr std::array<int, 9> pair_raise_type{1, 3, 4, 6, 7, 8, 10, 11, 12};
inline constexpr std::array<int, 9> pair_lower_type{no_shift, 0, -1, 1, 2, -4, 3, 4, 5};

/// The shell-pair lists of every kind (ATPR). Ends the run with a message when a kind has more
/// than 30 block pairs in one class, a pair type more than 12 degrees, a kind 15 or more Hermite
/// degrees, or a representative more than 36 one-l blocks.
AtomPairLists ATPR(const PairBasis& basis);

}  // namespace torvex
