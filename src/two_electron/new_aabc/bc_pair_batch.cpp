/*
 * Runs one batch of bc shell pairs against the atoms of every kind. bc_batch_side first computes
 * what does not depend on atom a: pair densities, scaled densities and term coefficients. PROCBCN
 * then loops over the kinds, lets the cell sorting call back for each cell, and in that callback
 * builds the zero-order data and the sub-list that the per-atom step consumes. The batch side owns
 * the buffers and the steps see only views of them, so it has to stay alive until the last cell is
 * done.
 */
#include "two_electron/new_aabc/bc_pair_batch.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "two_electron/new_aabc/bc_density.hpp"
#include "two_electron/new_aabc/bc_scale_factors.hpp"
#include "two_electron/new_aabc/zero_order.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

/// The bc side of a batch's one category: its entries and functions, the densities gamma, and in
/// the words that GETUPOINT lays out the scaled densities and term coefficients; in derivative
/// mode the shifted bc pairs with their coefficients (GETUPOINTD). With both orders the densities
/// of the exchanged role beside them. `view` lends them to the per-atom steps.
struct BcBatchSide {
  BcCategory category;
  std::vector<BcPairFunctions> functions;
  // rows is count times the contraction degree, with the entry index fastest: 10 pairs of degree 3
  // give 30 rows, and row 12 is entry 2 of primitive pair 1. W is the number of Hermite blocks,
  // the column count of the densities.
  std::size_t count = 0, rows = 0, W = 0, terms = 0, roles = 1;
  // Index 0 belongs to the ordinary density, index 1 to the exchanged one; index 1 stays empty
  // while roles is 1.
  std::array<std::vector<double>, 2> gamma, words;  // per role
  BcFactorLayout layout;
  std::vector<ShiftedKetPair> shifted;
  // Owns the storage that shifted_coefficients points into. Growing the outer vector moves the
  // inner ones without moving their elements, so views made earlier stay valid. A copy of this
  // struct would still have its views pointing into the source's buffers.
  std::vector<std::vector<double>> shifted_words;
  std::vector<ConstMatrixView> shifted_coefficients;

  // The matrix views point into this object's vectors, so it must outlive the result and the
  // vectors must not be resized meanwhile.
  BcCategoryData view() const {
    BcCategoryData data{category,
                        ConstMatrixView(gamma[0].data(), count, W),
                        ConstMatrixView(words[0].data() + layout.scaled_density, rows, W),
                        ConstMatrixView(words[0].data() + layout.term_coefficients, rows, terms),
                        functions,
                        shifted,
                        shifted_coefficients};
    if (roles == 2) {
      data.exchanged_density = ConstMatrixView(gamma[1].data(), count, W);
      data.exchanged_scaled_density = ConstMatrixView(words[1].data() + layout.scaled_density, rows, W);
    }
    return data;
  }
};

BcBatchSide bc_batch_side(const NewAabcInput& in, std::span<const KetPair> batch, int degree, int type) {
  const BcPairSource& source = in.source;
  BcBatchSide side;
  side.category.pair_type = type;
  side.count = batch.size();
  side.rows = side.count * static_cast<std::size_t>(degree);
  side.W = static_cast<std::size_t>(pair_hermite_2c_count[static_cast<std::size_t>(type)]);
  side.terms = two_centre_terms(type).size();
  // entries[i] and functions[i] describe the same pair, and i is also its row in gamma. The entry
  // stores i as its last member, which keeps the batch position at hand.
  for (int i = 0; i < static_cast<int>(batch.size()); ++i) {
    const KetPair& p = batch[static_cast<std::size_t>(i)];
    side.category.entries.push_back({p.b, p.c, p.block_b, p.block_c, i});
    side.functions.push_back(
        {p.b, p.c, source.first_function(p.b, p.block_b), source.first_function(p.c, p.block_c)});
  }
  const std::size_t count = side.count, rows = side.rows, W = side.W;
  const auto ndeg = static_cast<std::size_t>(degree);
  // The offsets are relative to the start of a role's words and `next` is the length needed, so
  // one layout serves both roles.
  side.layout = GETUPOINT(0, W, side.terms, count, ndeg);
  const BcExponents exponents = GETALPBET(source, batch, degree);
  const ShiftedTerms plain =
      SETPNB(two_centre_terms(type), in.derivative ? plain_derivative_shift : TermOffsets{});
  // A null data pointer in the exchanged density is the signal for a single order.
  side.roles = in.exchanged_density.data() == nullptr ? 1 : 2;
  for (std::size_t r = 0; r < side.roles; ++r) {
    std::vector<double>& gamma = side.gamma[r];
    std::vector<double>& words = side.words[r];
    gamma.assign(count * W, 0.0);
    // The scratch of the layout is the factor routines' own; only the two blocks are kept (the
    // term coefficients, which do not depend on the density, are read from the first role's).
    words.assign(side.layout.next, 0.0);
    // Both roles use the same first_column, so the exchanged density must be a strip that starts
    // at the same column as the ordinary one.
    MKGAMBC(type, side.functions, source.coordinates, r == 0 ? in.density : in.exchanged_density,
            in.first_column, MatrixView(gamma.data(), count, W));
    // Must follow MKGAMBC, whose gamma it reads. It spreads the count rows of gamma over the count
    // * degree rows of the scaled density.
    USCALE(plain.terms(), {exponents.alpha, exponents.beta}, ConstMatrixView(gamma.data(), count, W),
           MatrixView(words.data() + side.layout.scaled_density, rows, W),
           MatrixView(words.data() + side.layout.term_coefficients, rows, side.terms));
  }
  // Without derivatives the list stays empty and the loop below does nothing.
  if (in.derivative) side.shifted = shifted_ket_pairs(type);
  for (const ShiftedKetPair& s : side.shifted) {
    const std::size_t TB = two_centre_terms(s.type.pair_type).size();
    const BcFactorLayout shifted = GETUPOINTD(0, count, ndeg, TB);
    // Allocated at full length before the pointer is taken and not resized afterwards, because the
    // stored view keeps that pointer.
    std::vector<double>& words = side.shifted_words.emplace_back(shifted.next);
    double* coefficients = words.data() + shifted.term_coefficients;
    shifted_term_coefficients(s, {exponents.alpha, exponents.beta}, MatrixView(coefficients, rows, TB));
    side.shifted_coefficients.emplace_back(coefficients, rows, TB);
  }
  return side;
}

}  // namespace

std::vector<PerAtomReport> PROCBCN(const NewAabcInput& in, std::span<const KetPair> batch, int degree,
                                   TrunkArena& arena, const CoulombConsumer& consumer) {
  std::vector<PerAtomReport> reports;
  // Has to come before the angular momenta are read from batch[0].
  if (batch.empty()) return reports;
  const BcPairSource& source = in.source;
  // Only the first pair is consulted, so all pairs of the batch must share its two l values.
  const int lb = source.block(batch[0].b, batch[0].block_b).l,
            lc = source.block(batch[0].c, batch[0].block_c).l;
  const int type = pair_type_of(lb, lc), bc_L = lb + lc;
  // The primitive pair data serve every kind, so their order must cover the largest aa pair of
  // all. With aa L up to 4, bc_L = 3 and derivatives, lmax is 8; a kind whose largest aa pair has
  // L = 2 then works with kind_lmax = 6.
  int largest_aa = 0;
  for (const KindPairs& k : in.lists.kinds)
    largest_aa = std::max(largest_aa, pair_angular[static_cast<std::size_t>(k.max_pair_type)].L());
  // Derivatives reach one order further.
  const int extra = in.derivative ? 1 : 0;
  const int lmax = largest_aa + bc_L + extra;
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, degree, lmax);
  const BcBatchSide side = bc_batch_side(in, batch, degree, type);
  const BcCategoryData data = side.view();

  // Depends on the overall lmax and not on the kind, so the limits are made once and shared by the
  // sortings of all kinds.
  const std::vector<int> limits = cell_batch_limits(degree, lmax, in.trunk_words, in.cell_entry_cap);
  for (int kind = 0; kind < static_cast<int>(in.lists.kinds.size()); ++kind) {
    const KindPairs& pairs_of_kind = in.lists.kinds[static_cast<std::size_t>(kind)];
    const SigmaGroups groups = sigma_groups(pairs_of_kind);
    const int kind_lmax =
        pair_angular[static_cast<std::size_t>(pairs_of_kind.max_pair_type)].L() + bc_L + extra;
    const CellSorting sorting{in.levels, in.near, in.every_pair_exact, limits};
    // Depends on the kind but not on the cell, so it is made here, outside the callback, and
    // reused for each cell of the kind.
    const KindKetPairings pairings = kind_ket_pairings(pairs_of_kind, data);
    sort_into_cells(source, batch, pairs, kind, sorting, [&](const BcCell& cell) {
      const ZeroOrderData zero = ZEROMDRIV({cell.entries, pairs, source.coordinates, groups, cell.far, bc_L,
                                            kind_lmax, in.derivative, in.boys, kind},
                                           arena);
      // The last argument rises by one for derivatives: bc_L = 2 gives 3.5 for energies and 4.5
      // for derivatives.
      const BcSubList sub = LOADIPART(source, side.category, cell, pairs, bc_L + 1.5 + extra);
      // Such a cell adds no report, so there can be fewer reports than cells and a report's
      // position does not identify its cell.
      if (sub.entries.empty()) return;
      const PerAtomInput step{pairs,
                              data,
                              sub,
                              cell,
                              zero,
                              pairs_of_kind,
                              source.basis.kinds[static_cast<std::size_t>(kind)].atoms,
                              kind,
                              groups,
                              source.coordinates,
                              in.element_numbers,
                              in.aa_densities,
                              kind_lmax,
                              in.fully_analytic,
                              in.boys,
                              in.chooser,
                              in.derivative,
                              in.norms,
                              in.exchanged_aa_densities,
                              pairings};
      reports.push_back(PROCABCN(step, arena, consumer));
    });
  }
  return reports;
}

}  // namespace torvex
