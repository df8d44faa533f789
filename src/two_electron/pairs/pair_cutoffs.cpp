/*
 * Tabulates, for primitive pairs on two centres, the squared distance up to which they count.
 * SETAPCUT fills the table from exponents, coefficients and the powers of apcut_powers. EQUIVAP
 * may then level the entries of s and p parts of sp blocks, and for that it needs the finished
 * table and the sp flags of the pair lists. Both address primitives by their position in the
 * representative atom's list.
 */
#include "two_electron/pairs/pair_cutoffs.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/blas.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// The table has one primitive dimension for all kinds, so it takes the largest count; entries past
// the end of a shorter kind's list stay at 0.
int largest_primitive_count(const PairBasis& basis) {
  int n = 0;
  for (const AtomKindBasis& k : basis.kinds) n = std::max(n, k.primitive_count);
  return n;
}

// The primitive at the same position of the other part of its sp block, or itself.
int sp_partner(const AtomKindBasis& kind, const KindPairs& pairs, std::size_t block, int position) {
  // Relies on pair_blocks placing the p part directly after its s part: flag +1 looks one block
  // ahead, -1 one block back. Without flags a primitive is its own partner.
  const int flag = pairs.sp_flags.empty() ? 0 : pairs.sp_flags[block];
  const std::size_t other = flag == 0 ? block : flag > 0 ? block + 1 : block - 1;
  return kind.blocks[other].first_primitive + position;
}

}  // namespace

std::array<CutoffPowers, 15> apcut_powers() {
  std::array<CutoffPowers, 15> powers{};
  for (std::size_t t = 0; t < powers.size(); ++t) {
    const PairAngular p = pair_angular[t];
    // The halving is integer division: la = 2, lb = 1 gives h = 1.
    powers[t] = {p.lb, p.la, (p.la + p.lb) / 2};
  }
  return powers;
}

PrimitivePairCutoffs SETAPCUT(double threshold, const PairBasis& basis) {
  const int kinds = static_cast<int>(basis.kinds.size());
  PrimitivePairCutoffs cutoffs(kinds, largest_primitive_count(basis));
  const double t = threshold == 0.0 ? 1e-100 : threshold;
  const double d = std::sqrt(8.0) * basis.overlap_constant / t;
  const std::array<CutoffPowers, 15> powers = apcut_powers();
  for (int e = 0; e < kinds; ++e)
    for (const PairBlock& first : basis.kinds[static_cast<std::size_t>(e)].blocks)
      for (int l = 0; l < kinds; ++l)
        for (const PairBlock& second : basis.kinds[static_cast<std::size_t>(l)].blocks) {
          // Pair types are defined with the larger l first, so the two l are ordered for the
          // lookup only; a and b keep their roles below.
          const CutoffPowers p = powers[static_cast<std::size_t>(
              pair_type_of(std::max(first.l, second.l), std::min(first.l, second.l)))];
          const double q = first.l + 1.5;
          for (int u = 0; u < first.primitives(); ++u)
            for (int v = 0; v < second.primitives(); ++v) {
              const double a = first.exponents[static_cast<std::size_t>(u)];
              const double b = second.exponents[static_cast<std::size_t>(v)];
              const double ca = first.coefficients[static_cast<std::size_t>(u)];
              const double cb = second.coefficients[static_cast<std::size_t>(v)];
              const double bound =
                  std::abs(ca * cb) * d *
                  (integer_power(a, p.f) + integer_power(b, p.g) + integer_power(a + b, p.h)) /
                  std::pow(2.0 * (a + b), q);
              // With a = b = 1 and a bound of e^2 the cut-off is 2 * 2 / 1 = 4. A bound below 1
              // gives a negative cut-off, which no squared distance can meet.
              cutoffs(e, first.first_primitive + u, l, second.first_primitive + v) =
                  std::log(bound) * (a + b) / (a * b);
            }
        }
  return cutoffs;
}

void EQUIVAP(PrimitivePairCutoffs& cutoffs, const PairBasis& basis, const AtomPairLists& pairs) {
  // Partners are read from this copy; reading the table being rewritten would let already replaced
  // values spread and make the result depend on loop order.
  const PrimitivePairCutoffs copy = cutoffs;
  const int kinds = static_cast<int>(basis.kinds.size());
  for (int e = 0; e < kinds; ++e) {
    const AtomKindBasis& ke = basis.kinds[static_cast<std::size_t>(e)];
    for (std::size_t bu = 0; bu < ke.blocks.size(); ++bu)
      for (int iu = 0; iu < ke.blocks[bu].primitives(); ++iu) {
        const int u = ke.blocks[bu].first_primitive + iu;
        const int U = sp_partner(ke, pairs.kinds[static_cast<std::size_t>(e)], bu, iu);
        for (int l = 0; l < kinds; ++l) {
          const AtomKindBasis& kl = basis.kinds[static_cast<std::size_t>(l)];
          for (std::size_t bv = 0; bv < kl.blocks.size(); ++bv)
            for (int iv = 0; iv < kl.blocks[bv].primitives(); ++iv) {
              const int v = kl.blocks[bv].first_primitive + iv;
              const int V = sp_partner(kl, pairs.kinds[static_cast<std::size_t>(l)], bv, iv);
              // When neither primitive belongs to a flagged sp block, U = u and V = v, the four
              // values coincide and the entry keeps its value.
              const std::array<double, 4> four{copy(e, u, l, v), copy(e, U, l, v), copy(e, u, l, V),
                                               copy(e, U, l, V)};
              // ISAMAX counts from 1, hence the subtraction. On equal magnitudes it returns the
              // earliest, so the entry's own value has precedence.
              cutoffs(e, u, l, v) = four[static_cast<std::size_t>(ISAMAX(4, four.data(), 1) - 1)];
            }
        }
      }
  }
}

}  // namespace torvex
