#pragma once

#include <array>
#include <span>
#include <vector>

#include "two_electron/pairs/pair_basis.hpp"

namespace torvex {

// The exponent pairs of an atom kind grouped by the largest total l they can carry, for the
// three-centre path: each distinct exponent of the representative knows the largest l of the blocks
// that use it, and the class of a pair (e1, e2) is L = l(e1) + l(e2).

/// Exponents closer than this count as one.
inline constexpr double same_exponent = 1e-6;

/// One class: its exponent pairs sorted by ascending 1/(2p) (heap-sort order for ties).
struct ExponentClass {
  int L = 0;
  std::vector<double> half_inverse;  // 1/(2p) = 0.5 / (e1 + e2)
  std::vector<double> first;         // e1
  std::vector<double> second;        // e2 (e2 listed no later than e1)
};

/// Where a sorted primitive pair's exponent pair stands: class position and position in it.
struct ExponentPairPlace {
  int exponent_class = 0;
  int position = 0;
};

struct KindExponentClasses {
  std::vector<double> exponents;               // distinct, first-seen order over the blocks
  std::vector<int> max_l;                      // per exponent: largest l of the blocks using it
  std::vector<ExponentClass> classes;          // in first-seen order of L over e1 = 0.., e2 = 0..e1
  std::vector<ExponentPairPlace> pair_places;  // per primitive pair of the kind's pair arrays
};

/// The distinct exponents and their classes of one kind (EXPINFO).
KindExponentClasses EXPINFO(std::span<const PairBlock> blocks);

/// The place of every primitive pair (a_c, b_c) among the classes (MKSIGAA): the first pair, class
/// by class, equal to within same_exponent in either order. No match ends the run ("No pair map
/// found" on the log).
std::vector<ExponentPairPlace> MKSIGAA(const KindExponentClasses& classes,
                                       std::span<const double> first_exponents,
                                       std::span<const double> second_exponents);

}  // namespace torvex
