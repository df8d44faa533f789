#pragma once

// First-derivative two-electron integrals of a batch of quartets and their contraction into the
// per-atom gradient.
//
// A derivative builder forms, for the shell pair it differentiates, the integrals with the
// differentiated shell's l raised by one (R, carrying twice that shell's exponent) and lowered by
// one (L). Since d/dA_k of a Cartesian Gaussian of powers n on A is 2a g(n + 1_k) - n_k g(n - 1_k),
// DASSEM combines the two blocks into the derivative of every component product and direction.
// The derivative batch then goes, request by request, to the gradient contraction, which gathers a
// reference density block and a request-matrix block per term, contracts them with the
// derivative integrals and adds the per-quartet vectors to the rows of the atoms in
// `GradientParts`.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/tables/gradient_parts.hpp"

namespace torvex {

/// The factors of the normalised components relative to the bare monomials: cart_norm_d for xy,
/// xz, yz and cart_norm_f1 for xxy-type f components. The assembly takes the xyz factor to be their
/// product, which the package's constants satisfy (sqrt 3, sqrt 5, sqrt 15).
struct ComponentNorms {
  double d = 0;
  double f1 = 0;
};

/// Which centre a pair's derivative is taken with respect to: `centre_count` 1 for a pair on one
/// atom (its atom; the flag is not read), 2 for a pair on two atoms with `centre_flag` 1 for the
/// first shell's atom and any other value for the second's.
struct PairDerivative {
  int centre_count = 1;
  int centre_flag = 1;

  static constexpr PairDerivative one_atom() { return {1, 1}; }
  static constexpr PairDerivative first_atom() { return {2, 1}; }
  static constexpr PairDerivative second_atom() { return {2, 2}; }
};

/// The derivative block of one pair of type 1..5 (ps, pp, ds, dp, dd) with respect to one centre.
///
/// `blocks` has N rows (whatever the caller packs: quartets times components of the other pair)
/// and nR + nL columns: the raised block, then the lowered block, each a pair block (u, v) with
/// column u n_v + v, u the shell of larger l (on equal l, the pair's first shell). The raised block
/// raises the differentiated shell (both, summed, on one atom), the lowered one lowers it:
///   one atom or first atom: R over (a + 1, b), L over (a - 1, b);
///   second atom:            R over (a, b + 1), L over (a, b - 1).
/// `derivative` gets N rows by 3 n_a n_b columns, column 3 (i n_b + j) + k for component i of a, j of
/// b and direction k:
///   first atom:  D = c(i) [R(i + 1_k; j) / c(i + 1_k) - n_k(i) L(i - 1_k; j) / c(i - 1_k)],
///   second atom: D = c(j) [R(i; j + 1_k) / c(j + 1_k) - n_k(j) L(i; j - 1_k) / c(j - 1_k)],
///   one atom:    D = c(i) c(j) [R~(i + j + 1_k) - (n_k(i) + n_k(j)) L~(i + j - 1_k)],
/// c the component factors and R~, L~ an entry of the summed powers divided by its two factors.
///
/// A pair whose differentiated shell is s needs no assembly (its raised block is the derivative)
/// and is refused: "hit 210 in dassem." (ps) and "hit 220 in dassem." (ds) with respect to the
/// second atom; other pair types end with "invalid type <t> in dassem.", other centre counts with
/// "invalid center count <n> in dassem.". All are fatal. N = 0 writes nothing.
void DASSEM(ConstMatrixView blocks, MatrixView derivative, int pair_type, PairDerivative centre,
            const ComponentNorms& norms);

/// What DASSEM hands each of its cases, formed anew on every call: cart_norm_d and the
/// reciprocals of cart_norm_d and cart_norm_f1.
struct AssemblyFactors {
  double d = 0;
  double inverse_d = 0;
  double inverse_f1 = 0;
};

/// One case of the assembly, its pair type and centre fixed when built: `blocks` and `derivative`
/// as for DASSEM.
using AssemblyKernel = void (*)(ConstMatrixView blocks, MatrixView derivative,
                                const AssemblyFactors& factors);

/// A named case: the ps pair, which DASSEM assembles itself, and DASSEM1 .. DASSEM10.
struct AssemblyCase {
  std::string_view name;
  int pair_type = 0;
  AssemblyKernel kernel = nullptr;
};

/// The cases by the number in their name (0 the ps pair of DASSEM itself):
///   one atom     pp DASSEM1, dp DASSEM2, dd DASSEM3;
///   first atom   pp DASSEM4, dp DASSEM6, dd DASSEM7;
///   second atom  pp DASSEM8, dp DASSEM9, dd DASSEM10;
///   ds on one atom or its first atom DASSEM5 (with b an s shell the two rules are one), as ps.
extern const std::array<AssemblyCase, 11> assembly_cases;

/// The case that DASSEM takes for a pair type and centre, with DASSEM's checks and stops.
const AssemblyCase& assembly_case(int pair_type, PairDerivative centre);

/// Columns of the raised and of the lowered block that DASSEM reads for a pair type and centre.
struct DerivativeBlockColumns {
  int raised = 0;
  int lowered = 0;
};
DerivativeBlockColumns derivative_block_columns(int pair_type, PairDerivative centre);

/// Where the direction of a derivative batch stands: before the bra components (the derivative of
/// shell i or j: DI(n, x, b, a, d, c)) or between the bra and the ket components (shell k or l:
/// DI(n, b, a, x, d, c)).
enum class DerivativeLayout { bra, ket };

/// A batch of derivative integrals as a derivative builder hands it on: the shape of the energy
/// batch, the layout of the direction and, per quartet, the 0-based first function of each shell.
struct DerivativeBatch {
  QuartetShape shape;
  int bra_type = 0;
  int ket_type = 0;
  DerivativeLayout layout = DerivativeLayout::bra;
  std::span<const double> integrals;                   // 3 N n_i n_j n_k n_l values
  std::array<std::span<const std::int32_t>, 4> first;  // by QuartetShell
  bool same_quartets = false;                          // as IntegralBatch::same_quartets

  std::span<const std::int32_t> first_of(QuartetShell s) const { return first[static_cast<std::size_t>(s)]; }
};

// The gradient contraction of one derivative batch, once per request of `context`. The reference
// density is the job's (the strip and atom blocks of `context.densities`, or one orbital's for a
// request of jkty 1), the request matrix is request r's slab of `context` (the driver loads the
// matrices there in derivative mode). Coulomb terms carry the factor 2, exchange terms 1, and the
// request matrix always touches the differentiated shell:
//   Coulomb:  2 sum D_req(pair of the shell) D_ref(other pair) DI;
//   exchange: sum over the two shells s of the other pair of D_req(shell, s) D_ref(the two others) DI.
// Batches of more than 128 quartets end with " batch too big graabb: " (grabab, graabc) and N, a
// request of jkty other than 0 and 1 with " unsupported jkty in graabb " (grabab, graabc), its
// 1-based number and jkty; both are fatal. With `context.both_orders` every term is added once more
// with the two matrices in each other's place, in the same walk over DI; a request of jkty 1 then
// ends the run with " an orbital density takes no exchanged roles: request " and its number.

/// The aabb class: DI is the derivative with respect to the atom of shells i and j (bra layout);
/// the atom of k and l takes -DI. Coulomb and exchange as CorrectedQuartets::one_atom_pairs_coulomb
/// and one_atom_pairs_exchange say (neither level 0 nor 1), exchange only for quartets whose two
/// atoms are a near pair (`context.near_pairs`).
void GRAABB(const DerivativeBatch& batch, const JkBuildContext& context, GradientParts& parts);

/// The abab class, with respect to the atom of shell `centre`: Coulomb and exchange as
/// CorrectedQuartets::same_pairs_coulomb_derivative and same_pairs_exchange_derivative say (jcor -1
/// or 5, kcor -1 or 2).
void GRABAB(const DerivativeBatch& batch, QuartetShell centre, const JkBuildContext& context,
            GradientParts& parts);

/// The aabc class of the old path, with respect to the atom of shell `centre`. Both terms in the
/// fully analytic mode, otherwise by the class's code: 1 exchange only, 2 Coulomb only, 3 both.
void GRAABC(const DerivativeBatch& batch, QuartetShell centre, int code, const JkBuildContext& context,
            GradientParts& parts);
/// As GRAABC, for the exchange builders: Coulomb requests are passed over.
void GRAABCK(const DerivativeBatch& batch, QuartetShell centre, int code, const JkBuildContext& context,
             GradientParts& parts);

/// Which terms of one request the per-request routines form, and where they add them.
struct GradientTerms {
  bool coulomb = false;
  bool exchange = false;
  Gradient* coulomb_part = nullptr;
  Gradient* exchange_part = nullptr;
};

/// The pair blocks that one request's terms gathered for the quartets of the current batch: the
/// reference density's and the request matrix's, each over an ordered pair of shells (at most 36
/// components, shells to d). They serve the batch's other centres while the batches come with
/// `same_quartets`.
class GatheredBlocks {
 public:
  static constexpr std::size_t block_words = std::size_t{max_batch_quartets} * 36;

  /// Forgets every block: the next batch has other quartets.
  void forget() { shells_.clear(); }
  /// The block of one matrix (0 the reference, 1 the request) over `shells`, and whether it was
  /// gathered before.
  std::pair<std::span<double>, bool> block(int matrix, const std::array<QuartetShell, 2>& shells);

 private:
  struct Held {
    int matrix = 0;
    std::array<QuartetShell, 2> shells{};
  };
  std::vector<Held> shells_;
  std::vector<std::vector<double>> blocks_;
};

/// The scratch of one class's contraction: the per-quartet gradient vectors and each request's
/// gathered blocks.
struct GradientScratch {
  std::array<double, std::size_t{max_batch_quartets} * 3> batch_gradient{};
  std::vector<GatheredBlocks> gathered;  // by request
};

/// The contraction scratch of each derivative class, owned by one derivative walk (set in its
/// JkBuildContext), so that the blocks gathered for one centre of a batch serve the next centres
/// of the same quartets, and no walk sees another's.
struct DerivativeScratch {
  GradientScratch aabb, abab, aabc, aabc_exchange;
};

/// One request (0-based) of a batch differentiated with respect to the atom of shell `centre`.
void GRASSEM(const DerivativeBatch& batch, QuartetShell centre, const JkBuildContext& context,
             std::size_t request, const GradientTerms& terms, GradientScratch& scratch);
/// One request of an aabb batch: the bra atom with +DI, the ket atom with -DI; `near_quartets` the
/// near-pair flag of each quartet (exchange only where it is set).
void GRAABB2(const DerivativeBatch& batch, const JkBuildContext& context, std::size_t request,
             const GradientTerms& terms, std::span<const std::int32_t> near_quartets,
             GradientScratch& scratch);

}  // namespace torvex
