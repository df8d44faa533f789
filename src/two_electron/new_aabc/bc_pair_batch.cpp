#include "two_electron/new_aabc/bc_pair_batch.hpp"

#include <algorithm>

#include "two_electron/new_aabc/bc_density.hpp"
#include "two_electron/new_aabc/bc_scale_factors.hpp"
#include "two_electron/new_aabc/zero_order.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

std::vector<PerAtomReport> PROCBCN(const NewAabcInput& in, std::span<const KetPair> batch, int degree,
                                   TrunkArena& arena, const CoulombConsumer& consumer) {
  std::vector<PerAtomReport> reports;
  if (batch.empty()) return reports;
  const BcPairSource& source = in.source;
  const int lb = source.block(batch[0].b, batch[0].block_b).l,
            lc = source.block(batch[0].c, batch[0].block_c).l;
  const int type = pair_type_of(lb, lc), bc_L = lb + lc;
  int largest_aa = 0;
  for (const KindPairs& k : in.lists.kinds)
    largest_aa = std::max(largest_aa, pair_angular[static_cast<std::size_t>(k.max_pair_type)].L());
  // Derivatives reach one order further.
  const int extra = in.derivative ? 1 : 0;
  const int lmax = largest_aa + bc_L + extra;
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, degree, lmax);

  // The one category of the batch: its densities, term coefficients and scaled densities.
  BcCategory category{type, {}};
  std::vector<BcPairFunctions> functions;
  for (int i = 0; i < static_cast<int>(batch.size()); ++i) {
    const KetPair& p = batch[static_cast<std::size_t>(i)];
    category.entries.push_back({p.b, p.c, p.block_b, p.block_c, i});
    functions.push_back(
        {p.b, p.c, source.first_function(p.b, p.block_b), source.first_function(p.c, p.block_c)});
  }
  const std::size_t count = batch.size(), rows = count * static_cast<std::size_t>(degree);
  const auto W = static_cast<std::size_t>(pair_hermite_2c_count[static_cast<std::size_t>(type)]);
  const std::span<const TermTuple> terms = two_centre_terms(type);
  std::vector<double> gamma(count * W), alpha(rows), beta(rows), scaled(rows * W),
      coefficients(rows * terms.size());
  MKGAMBC(type, functions, source.coordinates, in.density, in.first_column,
          MatrixView(gamma.data(), count, W));
  for (std::size_t k = 0; k < static_cast<std::size_t>(degree); ++k)
    for (std::size_t j = 0; j < count; ++j) {
      alpha[j + count * k] = pairs.alpha[BcPrimitivePairs::at(static_cast<int>(j), static_cast<int>(k))];
      beta[j + count * k] = pairs.beta[BcPrimitivePairs::at(static_cast<int>(j), static_cast<int>(k))];
    }
  const ShiftedTerms plain = SETPNB(terms, in.derivative ? plain_derivative_shift : TermOffsets{});
  USCALE(plain.terms(), {alpha, beta}, ConstMatrixView(gamma.data(), count, W),
         MatrixView(scaled.data(), rows, W), MatrixView(coefficients.data(), rows, terms.size()));
  std::vector<ShiftedKetPair> shifted;
  std::vector<std::vector<double>> shifted_words;
  std::vector<ConstMatrixView> shifted_coefficients;
  if (in.derivative) shifted = shifted_ket_pairs(type);
  for (const ShiftedKetPair& s : shifted) {
    const std::size_t TB = two_centre_terms(s.type.pair_type).size();
    std::vector<double>& words = shifted_words.emplace_back(rows * TB);
    shifted_term_coefficients(s, {alpha, beta}, MatrixView(words.data(), rows, TB));
    shifted_coefficients.emplace_back(words.data(), rows, TB);
  }
  const BcCategoryData data{category,
                            ConstMatrixView(gamma.data(), count, W),
                            ConstMatrixView(scaled.data(), rows, W),
                            ConstMatrixView(coefficients.data(), rows, terms.size()),
                            functions,
                            shifted,
                            shifted_coefficients};

  const std::vector<int> limits = cell_batch_limits(degree, lmax, in.trunk_words, in.option_345);
  for (int kind = 0; kind < static_cast<int>(in.lists.kinds.size()); ++kind) {
    const KindPairs& pairs_of_kind = in.lists.kinds[static_cast<std::size_t>(kind)];
    const SigmaGroups groups = sigma_groups(pairs_of_kind);
    const int kind_lmax =
        pair_angular[static_cast<std::size_t>(pairs_of_kind.max_pair_type)].L() + bc_L + extra;
    const CellSorting sorting{in.levels, in.near, in.every_pair_exact, limits};
    sort_into_cells(source, batch, pairs, kind, sorting, [&](const BcCell& cell) {
      const ZeroOrderData zero = ZEROMDRIV({cell.entries, pairs, source.coordinates, groups, cell.far, bc_L,
                                            kind_lmax, in.derivative, in.boys},
                                           arena);
      const BcSubList sub = LOADIPART(category, cell, pairs, bc_L + 1.5 + extra);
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
                              in.norms};
      reports.push_back(PROCABCN(step, arena, consumer));
    });
  }
  return reports;
}

}  // namespace torvex
