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
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The two exponents of every primitive pair: rows (entry, primitive pair), entry fastest.
struct PrimitiveExponents {
  std::span<const double> first;   // alpha of the pair type's first shell
  std::span<const double> second;  // beta
};

/// The powers of the two exponents and of their sum that a term list asks for (PREPM), over the
/// count x ndeg primitive pairs: alpha^2..alpha^first, beta^2..beta^second, p^1..p^sum, each by
/// chained products. `work` is resized to hold them; the result points into it.
FactorPowers PREPM(const TermPowerLimits& limits, PrimitiveExponents exponents, std::vector<double>& work);

/// One term's coefficient over the primitive pairs (COEFSM): q = sign 2^(e1 + e2 + e3) alpha^e1
/// beta^e2 p^e3 [x4], the factors multiplied in that order; `fourth` (empty: none) is a further
/// factor column that no caller of the bc side passes.
void COEFSM(const TermTuple& term, double sign, const FactorPowers& powers, std::span<double> coefficient,
            std::span<const double> fourth = {});

/// q = c x1 .. xm elementwise over the primitive pairs, m = 1..4 factor columns (ONEFACM, TWOFACM,
/// THRFACM, IVFACM): the members of factor_product that COEFSM picks by the number of factors.
inline constexpr auto* ONEFACM = &factor_product<1>;
inline constexpr auto* TWOFACM = &factor_product<2>;
inline constexpr auto* THRFACM = &factor_product<3>;
inline constexpr auto* IVFACM = &factor_product<4>;

/// U(j + count k, q) = Q(j + count k) gamma(j, q) for the Hermite blocks q = first .. first +
/// blocks - 1 of one term (SCALEME); count = gamma's rows, ndeg = Q's length / count.
void SCALEME(std::span<const double> coefficient, ConstMatrixView density, std::size_t first,
             std::size_t blocks, MatrixView scaled_density);
/// A term without powers (SCALEMEONE): U = gamma (positive) or -gamma for its blocks, and its
/// coefficient column +1 or -1.
void SCALEMEONE(ConstMatrixView density, std::size_t first, std::size_t blocks, MatrixView scaled_density,
                std::span<double> coefficient, bool positive);
/// A term without powers, coefficients only (SCALEQONE): +1 or -1.
void SCALEQONE(std::span<double> coefficient, bool positive);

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

/// The orientation that a derivative builder's pair vectors V (n x 3) carry: OTTERLL negates V
/// exactly when the orientation of `signed_type` differs from the last one's.
class PairVectorOrientation {
 public:
  OrientedPairType OTTERLL(int signed_type, MatrixView vectors);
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

// The one-centre side of the same factors; no program calls these. A one-centre pair type's
// transfer lists give, for each of its m Hermite components q (counted over all its terms), L1(q)
// scatter entries e, stored at q + m e: the output column L2 (0-based) and the coefficient G.
// Their output U is (n, m, columns): rows n, column q + m t.
struct OneCentreScatter {
  std::size_t components = 0;       // m
  std::span<const int> counts;      // L1, one per component
  std::span<const int> columns;     // L2
  std::span<const double> weights;  // G
};

/// U(., q, L2(q + m e)) = G(q + m e) Q(.) for the scatter entries e of component q (UPSCALE).
void UPSCALE(std::size_t q, const OneCentreScatter& scatter, std::span<const double> coefficient,
             MatrixView scaled);
/// The same with G alone, for a term without powers (UPSCALEONE).
void UPSCALEONE(std::size_t q, const OneCentreScatter& scatter, MatrixView scaled);
/// U(., q, t) = G(q) Q(.) (UPSCALED), and U(., q, t) = G(q) (UPSCALEONED).
void UPSCALED(std::size_t q, std::size_t t, const OneCentreScatter& scatter,
              std::span<const double> coefficient, MatrixView scaled);
void UPSCALEONED(std::size_t q, std::size_t t, const OneCentreScatter& scatter, MatrixView scaled);

/// The scaled factors of n primitive products of one aa pair (UAASCAO): both exponents are the
/// products' `exponents`; U is zeroed, then each term of the pair type's one-centre list scatters
/// its components, with Q = 2^e3 p^e3 (no sign) or with G alone when the term has no power.
/// `coefficient` (n) is scratch that ends holding the last term's Q.
void UAASCAO(int pair_type, std::span<const double> exponents, const OneCentreScatter& scatter,
             MatrixView scaled, std::span<double> coefficient);

}  // namespace torvex
