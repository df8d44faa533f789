#pragma once

// The primitive factors of a bc shell pair. Its Hermite blocks come in groups, one per term
// (h, e1, e2, e3) of the pair type's term list, and a term's coefficient for one primitive pair of
// exponents alpha (first shell) and beta (second) is
//
//   q = (-1)^h (2 alpha)^e1 (2 beta)^e2 (2p)^e3,      p = alpha + beta,
//
// the sign carrying the ket's (-1)^order. The scaled density of a block of term n is
// u = q_n gamma, gamma the pair density of the block (bc_density.hpp). Arrays over primitive pairs
// are (count, ndeg) with the category entry fastest; viewed as matrices they have count * ndeg
// rows.

#include <span>

#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/classes/term_offsets.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The two exponents of every primitive pair: rows (entry, primitive pair), entry fastest.
struct PrimitiveExponents {
  std::span<const double> first;   // alpha of the pair type's first shell
  std::span<const double> second;  // beta
};

/// term_coefficients (QSCALE): Q(row, n) for the terms of `terms`; Q has one column per term.
void QSCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, MatrixView coefficients);

/// QSCALE and the scaled density (USCALE): U(j + count k, q) = Q(j + count k, n(q)) gamma(j, q)
/// for the `count` entries j, the ndeg = rows / count primitive pairs k and the Hermite blocks q.
/// The terms' blocks must add up to gamma's columns ("NQ SUM WRONG IN UCON IQP NQ" otherwise).
void USCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, ConstMatrixView density,
            MatrixView scaled_density, MatrixView coefficients);

/// A pair type as the derivative tables give it: a negative entry -t is type t with its two shells
/// swapped (OTTERLLB).
struct OrientedPairType {
  int pair_type = 0;
  bool reversed = false;
};
OrientedPairType OTTERLLB(int signed_type);

/// The orientation that a derivative builder's pair vectors V (n x 3) carry: V is negated exactly
/// when the orientation changes (OTTERLL).
class PairVectorOrientation {
 public:
  OrientedPairType orient(int signed_type, MatrixView vectors);
  bool reversed() const { return reversed_; }

 private:
  bool reversed_ = false;
};

/// One bc pair of a derivative with the shell of centre b or c raised or lowered by one. The pair
/// may be stored with its shells swapped (the shifted shell then has the larger l). Its term
/// coefficients take one more power of 2 alpha (raised first shell), 2 beta (raised second) or two
/// of 2p (lowered): the derivative's bc factor carries one power of 1/(2p) more than the pair's
/// own l asks for, and the plain bc terms take (2p)^1 back.
struct ShiftedKetPair {
  int centre = 0;  // 0 b, 1 c
  bool raised = true;
  OrientedPairType type;
  TermOffsets shift;
};
/// The shifted pairs of a bc pair type (ss..dd) that exist, in the order b raised, b lowered, c
/// raised, c lowered.
std::vector<ShiftedKetPair> shifted_ket_pairs(int pair_type);
/// The plain bc terms of a derivative: the pair's own, with (2p)^1.
inline constexpr TermOffsets plain_derivative_shift{0, 0, 1};

/// A shifted pair's term coefficients (QSCALE of its shifted list), the exponents taken in the
/// order of its stored shells.
void shifted_term_coefficients(const ShiftedKetPair& pair, PrimitiveExponents exponents,
                               MatrixView coefficients);

}  // namespace torvex
