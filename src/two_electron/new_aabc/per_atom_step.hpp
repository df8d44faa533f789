#pragma once

// The per-atom step of the new (aa|bc) path (PROCABCN) for one sub-list: N entries (atom a, bc
// pair) of one bc pair type, one contraction degree, one kcl and one atom kind. It gathers the
// entries' data, builds the (r, m) tables and contracts them with the scaled bc density, then for
// every aa pair of the kind builds the Coulomb contributions of its quartets with the entries in
// up to three passes, and finally finishes the bc side once for the sub-list:
//
//   near       the near bc products with every aa product, exactly;
//   far-exact  the far bc products with the aa products beyond the step's classical ones, exactly;
//   classical  the far bc products with the step's classical aa products, in the multipole limit.
//
// Entries are taken in ascending order of their nearest far distance; for aa pair Y the entries
// within the radius of its product X + 1 but beyond those of products 1..X form step X, which has X
// classical aa products (step 0: every product exact). Each step's Coulomb part goes through the
// route that the chooser picks (DECISOR unless a test asks for another); its exchange part through
// the classic transfer of the old builder, whose quartets are the same.
//
// In derivative mode the same steps and passes build, instead of J, the first derivatives of the
// quartets with respect to a, b and c, contracted at once into the gradient: the aa pair raised
// and lowered on a against the whole bc density, and the bc pair with the shell of b or c raised
// or lowered against the aa densities (route 1 and the classical pass leave that side to one
// ket-side assembly per sub-list). The exchange part goes to the exchange derivative builder.
//
// Derivatives may take both orders of the matrices at once (the reference inside and the request
// in the gradient's contraction, then the two exchanged): everything that depends on geometry
// alone (the (r, m) tables, the zero-order values and their slabs, the combined blocks, the far
// reductions, the exchange integrals) is formed once, and only the contractions with the
// densities run once per role. Each Coulomb derivative batch says which role it holds.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/jk/pair_gather.hpp"
#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/new_aabc/bc_density.hpp"
#include "two_electron/new_aabc/bc_scale_factors.hpp"
#include "two_electron/new_aabc/coulomb_gradient.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/route_choice.hpp"
#include "two_electron/new_aabc/zero_order.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {

/// A finished batch of Coulomb contributions in Cartesian form: values (nb, c1 c2), column
/// o c2 + q for component o of the first shell and q of the second, with the first functions of
/// both shells per row (0-based, over all functions).
struct CoulombBatch {
  int rows = 0;
  int pair_type = 0;
  std::span<const int> first_row;     // first function of the pair's first shell
  std::span<const int> first_column;  // of its second shell
  ConstMatrixView values;
};
/// Where the bra (aa) and ket (bc) Coulomb batches go; `part` is the sub-list's aabc_part (1
/// exchange only, 2 Coulomb only, 3 both). `exchange` receives the integral batches of the exchange
/// builder (MKAABCKO) with the part as their code; when it is empty no exchange is built.
struct CoulombConsumer {
  std::function<void(const CoulombBatch& batch, int part)> bra;
  std::function<void(const CoulombBatch& batch, int part)> ket;
  AabcConsumer exchange;
  /// Derivatives: the contracted Coulomb derivative batches (GRAABCNZ) and the exchange builder's
  /// derivative batches (MKDAABCKO).
  std::function<void(const CoulombDerivativeBatch& batch, int part)> gradient = {};
  AabcDerivativeConsumer exchange_derivative = {};
};

/// The J/K scatter of the new path's Coulomb batches. A bra (aa) batch goes into every J
/// request's atom blocks (AABCFOKW), a ket (bc) batch into every J request's strip (AABCFOKWB),
/// when the Coulomb part is wanted (part > 1 or fully analytic); K requests take nothing here. A
/// batch of more than 128 rows is refused with the run's failure status (" batch larger than
/// mxbtaabc: "). Both shells of an aa pair lie on one atom.
void AABCFOKW(const JkBuildContext& context, const CoulombBatch& batch, int part);
void AABCFOKWB(const JkBuildContext& context, const CoulombBatch& batch, int part);
/// A(f0 + o - offset, g0 + q - offset, atom) += values(j, o c2 + q) into one request's atom blocks
/// (m, m, natom), offset the functions before the atom (FLOUTAADEB).
void FLOUTAADEB(const CoulombBatch& batch, const StripLayout& layout, std::span<double> atom_blocks);
/// J(f0 + o, g0 + q - column_offset) += values(j, o c2 + q) into one request's strip (FLOUTBCDEB).
void FLOUTBCDEB(const CoulombBatch& batch, MatrixView strip, int column_offset);
/// The two scatters into request e alone (SEMBLEJAA, SEMBLEJBC; library code, nothing calls them).
void SEMBLEJAA(const JkBuildContext& context, const CoulombBatch& batch, std::size_t request);
void SEMBLEJBC(const JkBuildContext& context, const CoulombBatch& batch, std::size_t request);

/// The category's bc data that every sub-list of it shares (made once per category).
struct BcCategoryData {
  const BcCategory& category;
  ConstMatrixView density;            // gamma (count, W)
  ConstMatrixView scaled_density;     // u (count ndeg, W), rows j + count k
  ConstMatrixView term_coefficients;  // q (count ndeg, TB)
  std::span<const BcPairFunctions> functions;
  /// Derivatives: the shifted bc pairs and their term coefficients (count ndeg, their terms). The
  /// plain coefficients and the scaled density then hold the plain derivative shift.
  std::span<const ShiftedKetPair> shifted_pairs = {};
  std::span<const ConstMatrixView> shifted_coefficients = {};
  /// Derivatives in both orders: gamma and u of the matrix that takes the reference's place (the
  /// Coulomb request's). Empty in one order.
  ConstMatrixView exchanged_density = {};
  ConstMatrixView exchanged_scaled_density = {};

  /// The roles of the matrices that the step contracts: 1, or 2 when both orders are asked for.
  std::size_t roles() const { return exchanged_density.data() == nullptr ? 1 : 2; }
  ConstMatrixView density_of(std::size_t role) const { return role == 0 ? density : exchanged_density; }
  ConstMatrixView scaled_density_of(std::size_t role) const {
    return role == 0 ? scaled_density : exchanged_scaled_density;
  }
};

/// The numbering of a kind's bra orders against the category's bc pair type and, in derivative
/// mode, against each shifted bc pair (in shifted_pairs order): made once per kind and category and
/// read by every sub-list of them.
struct KindKetPairings {
  ComponentPairing plain;
  std::vector<ComponentPairing> shifted;
};
KindKetPairings kind_ket_pairings(const KindPairs& kind, const BcCategoryData& bc);

/// What the per-atom step reads besides the sub-list.
struct PerAtomInput {
  const BcPrimitivePairs& pairs;
  const BcCategoryData& bc;
  const BcSubList& sub;
  const BcCell& cell;
  const ZeroOrderData& zero;
  const KindPairs& kind;
  std::span<const int> kind_atoms;  // the kind's atoms in kind order
  int kind_index = 0;
  const SigmaGroups& groups;
  std::span<const std::array<double, 3>> coordinates;
  std::span<const int> element_numbers;  // per atom
  /// rho of every aa pair of every atom (ZTRNSFMAA), at kind.atom_pair_hermite_offset.
  std::span<const double> aa_densities;
  int lmax = 0;
  bool fully_analytic = false;
  const BoysTable& boys;
  RouteChooser chooser = DECISOR;
  /// Derivative mode: the first derivatives of the quartets with respect to their three atoms,
  /// contracted into the gradient, in place of the J contributions. lmax then reaches L + 1.
  bool derivative = false;
  ComponentNorms norms{};
  /// Derivatives in both orders: rho of the matrix that takes the reference's place.
  std::span<const double> exchanged_aa_densities = {};
  /// The kind's pairings with the category's bc pairs (kind_ket_pairings of kind and bc).
  const KindKetPairings& pairings;
};

/// What the step reports for tests: the routes taken and whether the bc side was finished.
struct PerAtomReport {
  int far_products = 0;     // kcl of the sub-list
  int classical_steps = 0;  // steps with classical aa products
  int batches = 0;          // Coulomb batches built
  std::vector<int> routes;
  bool ket_finished = false;
};

PerAtomReport PROCABCN(const PerAtomInput& input, TrunkArena& arena, const CoulombConsumer& consumer);

/// The P - A vectors of a sub-list's products in one array (ADDRT): out (N ndeg, 3), rows i + N k,
/// takes the far products' far (N kcl, 3) in slots 0..kcl-1 and the near products' near
/// (N nn, 3) in the slots after them.
void ADDRT(int entries, int far_products, ConstMatrixView far, ConstMatrixView near, MatrixView out);

/// Marks the Hermite orders of a list of terms (CLASSP): flags[order] = value for every term's
/// order, except where the flag is already 1.
void CLASSP(int value, std::span<int> flags, std::span<const TermTuple> terms);

/// Clears n flag words (PMLOGZER; library code, nothing calls it).
void PMLOGZER(std::span<int> flags);

/// Copies a cell's marker table into the sub-list's (NMRLOAD): out(m, r) = in(m, r) for the
/// orders m = 1..lmax and the H components r, `in` with `in_orders` rows per component. A marker
/// above lmax + 1 is fatal ("NM TO LARGE R M NMR lmax+1" on the log, with r, m, the marker and
/// lmax + 1, 1-based).
void NMRLOAD(int components, int lmax, std::span<std::int32_t> out, std::span<const std::int32_t> in,
             int in_orders);

}  // namespace torvex
