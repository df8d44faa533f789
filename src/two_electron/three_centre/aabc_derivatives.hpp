#pragma once

// First derivatives of the three-centre class (aa|bc) with respect to its three atoms, contracted
// at once into the gradient: no derivative integral outlives its batch.
//
// A Cartesian Gaussian of powers n on centre A has d/dA_k g(n) = 2 alpha g(n + 1_k) - n_k g(n - 1_k).
// The builders therefore form, for the pair they differentiate, the integrals with one shell raised
// and with it lowered, from the same auxiliary values and R-integrals of order L + 1, and let DASSEM
// combine them:
//   the aa atom:   the bra raised and lowered as a pair on one atom (the raised pair carries twice the
//                  exponent sum), the ket as it is;
//   atoms b and c: the ket's first or second shell raised (twice its exponent) and lowered, the bra
//                  as it is.
// The ket pairs' weights hold one power of 1/(2q) more than their own l asks for (the driver makes
// them so in derivative mode): the ket's terms take one power of 2q back where the ket keeps its l,
// none where it is raised and two where it is lowered; a lowered bra takes one.
//
// Shells to d only: a pair type above dd stops the run with "invalid type <t> in dassem." before any
// table is read.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "numerics/boys.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/jk/jk_consumers.hpp"

namespace torvex {

/// The pair types of ss..fd with the first or the second shell raised or lowered by one; a negative
/// value is the type with its two shells swapped, `none` that there is no such pair.
struct DerivativePairTypes {
  static constexpr int none = 666;
  int raise_first = none;
  int raise_second = none;
  int lower_first = none;
  int lower_second = none;
};
inline constexpr std::array<DerivativePairTypes, 9> derivative_pair_types{{
    {1, -1, 666, 666},  // ss
    {3, 2, 0, 666},     // ps
    {4, -4, -1, 1},     // pp
    {6, 4, 1, 666},     // ds
    {7, 5, 2, 3},       // dp
    {8, -8, -4, 4},     // dd
    {10, 7, 3, 666},    // fs
    {11, 8, 4, 6},      // fp
    {12, 9, 5, 7},      // fd
}};

/// The counts that the derivative trunk plans read for one call: the bra (aa) and ket (bc) pair
/// types, np bra and ndeg ket primitive pairs, kcl of them far, and i bra primitive pairs taken in
/// the multipole form against the far ones.
struct DerivativePlanCounts {
  int bra_type = 0;           // X
  int ket_type = 0;           // Y
  int bra_prims = 0;          // np
  int ket_prims = 0;          // ndeg
  int far_ket_prims = 0;      // kcl
  int classic_bra_prims = 0;  // i

  int L() const;
  int near_ket_prims() const { return ket_prims - far_ket_prims; }
  int exact_bra_prims() const { return bra_prims - classic_bra_prims; }
};

/// Words per quartet of the three plans: exact (every primitive quartet from its auxiliary values),
/// classic (far ket primitive pairs against every bra pair as point multipoles) and mixed.
std::int64_t exact_derivative_words(const DerivativePlanCounts& counts);
std::int64_t classic_derivative_words(const DerivativePlanCounts& counts);
std::int64_t mixed_derivative_words(const DerivativePlanCounts& counts);

/// The batch length of a plan in `free_words` of trunk: min(128, free / words per quartet). Not one
/// quartet fitting is fatal: "Need to much in gtof5". GTDOF5 is the old builder's plan, the same as
/// the exact one.
int GTDOF55(const DerivativePlanCounts& counts, std::int64_t free_words);
int GTDOF44(const DerivativePlanCounts& counts, std::int64_t free_words);
int GTDOF66(const DerivativePlanCounts& counts, std::int64_t free_words);
int GTDOF5(const DerivativePlanCounts& counts, std::int64_t free_words);

/// Where a batch of derivative integrals goes: the derivatives with respect to the atom of shell
/// `centre` (i for the aa atom, k for b, l for c; bra layout for i, ket layout for k and l) and the
/// group's J/K code.
using AabcDerivativeConsumer =
    std::function<void(const DerivativeBatch& batch, QuartetShell centre, int code)>;

/// GRAABC for the batches of MKDAABC, GRAABCK (exchange requests only) for the exchange builder.
AabcDerivativeConsumer aabc_gradient(const JkBuildContext& context, GradientParts& parts);
AabcDerivativeConsumer aabc_exchange_gradient(const JkBuildContext& context, GradientParts& parts);

/// The old path's derivative builder (MKDAABC): every batch of the group differentiated with respect
/// to its three atoms, each derivative handed to `consumer`. Only the exact route exists in
/// derivative mode; a group with a multipole part ends the run with status 1 after the line
/// "gtof4!?!?  We shouldnt be here." (classic route) or "gtof6!?!?  We shouldnt be here." (mixed)
/// on the standard output of the process. The item
/// arrays are those of the driver in derivative mode (ket weights one power of 1/(2q) up).
void MKDAABC(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
             const ComponentNorms& norms, std::span<double> trunk, const AabcDerivativeConsumer& consumer);

/// What the exchange derivative builder reads beyond the item arrays: the auxiliary values that
/// the caller made, [0]^(m) for m = 0..L + 1 of every (item, near ket pair, bra pair) and of every
/// (item, far ket pair, exact bra pair i+1..np), rows item fastest over the group's items; and, for
/// the multipole part, the items' far order-0 values and R-integrals to order L + 1 (`far_auxiliary`
/// and `far_r` of the items, which must then reach L + 1).
/// On the exact route `near` covers every ket pair (the route has no far ones from the per-atom
/// step, which never asks for i = 0).
struct AabcDerivativeAuxiliary {
  ConstMatrixView near;  // (m nn np) x (L + 2), rows (item, near ket pair, bra pair)
  ConstMatrixView far;   // (m kcl (np - i)) x (L + 2), rows (item, far ket pair, exact bra pair)
};

/// The exchange derivative builder (MKDAABCKO): the same derivatives as MKDAABC for the exchange
/// requests (GRAABCK), by the exact, classic or mixed route of the group; the auxiliary values come
/// from `auxiliary`.
void MKDAABCKO(const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
               const AabcDerivativeAuxiliary& auxiliary, const ComponentNorms& norms, std::span<double> trunk,
               const AabcDerivativeConsumer& consumer);

}  // namespace torvex
