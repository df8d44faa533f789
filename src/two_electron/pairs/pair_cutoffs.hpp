#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_basis.hpp"

namespace torvex {

// Distance cut-offs of primitive pairs on two atoms. A primitive pair (a, ca) on A and (b, cb) on B
// carries the overlap factor exp(-ab/(a+b) R^2); beyond the squared distance
//
//   R^2 = ln( |ca cb| sqrt(8) S / t (a^f + b^g + (a+b)^h) / (2(a+b))^q ) (a+b)/(ab)
//
// its bound falls below the threshold t. (f, g, h) = (lb, la, floor((la+lb)/2)) of the pair type
// and q = l(first) + 3/2. The powers follow the order of the two primitives, not their l, so the
// table is not symmetric, and the bound is no rigorous one; the pair set-up keeps R^2 <= cut-off.

/// (f, g, h) of each pair type: (lb, la, floor((la + lb) / 2)).
struct CutoffPowers {
  int f = 0, g = 0, h = 0;
};
std::array<CutoffPowers, 15> apcut_powers();

/// The squared-distance cut-off of every primitive u of a kind e's representative with every
/// primitive v of a kind l's representative (0-based primitives in the atoms' lists and kinds).
class PrimitivePairCutoffs {
 public:
  PrimitivePairCutoffs() = default;
  PrimitivePairCutoffs(int kinds, int primitives)
      : kinds_(static_cast<std::size_t>(kinds)),
        primitives_(static_cast<std::size_t>(primitives)),
        values_(kinds_ * kinds_ * primitives_ * primitives_, 0.0) {}

  double operator()(int e, int u, int l, int v) const { return values_[index(e, u, l, v)]; }
  double& operator()(int e, int u, int l, int v) { return values_[index(e, u, l, v)]; }
  int primitives() const { return static_cast<int>(primitives_); }

 private:
  std::size_t index(int e, int u, int l, int v) const {
    return static_cast<std::size_t>(u) +
           primitives_ * (static_cast<std::size_t>(e) +
                          kinds_ * (static_cast<std::size_t>(v) + primitives_ * static_cast<std::size_t>(l)));
  }
  std::size_t kinds_ = 0, primitives_ = 0;
  std::vector<double> values_;
};

/// The cut-offs of every primitive pair of every two kinds for the threshold t (a threshold of
/// exactly 0 counts as 1e-100: huge cut-offs, no division by zero).
PrimitivePairCutoffs SETAPCUT(double threshold, const PairBasis& basis);

/// Gives the s and p parts of every sp block one cut-off: each entry becomes the first of largest
/// magnitude (ISAMAX), sign kept, of itself and of the entries with the sp partner of either
/// primitive (the primitive at the same position of the other part). Other entries are unchanged.
void EQUIVAP(PrimitivePairCutoffs& cutoffs, const PairBasis& basis, const AtomPairLists& pairs);

}  // namespace torvex
