/*
 * Turns a strip of the density matrix into Hermite pair densities in three steps. MKGAMBC groups
 * the category entries by atom pair, TRNSFMGAM builds the transfer coefficients of all distinct
 * pair vectors in one call, and RHOSUM then contracts one group at a time. The original row
 * numbers travel with each group, so gamma comes out in entry order although the work is done in
 * group order.
 */
#include "two_electron/new_aabc/bc_density.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/sparse_maps.hpp"

namespace torvex {

BcTransfer TRNSFMGAM(int pair_type, ConstMatrixView vectors) {
  if (pair_type > 5) {
    out().list("finish trnsfgm for df..");
    SPLAT();
  }
  BcTransfer transfer;
  transfer.pairs = vectors.rows();
  // With a single product and a single block the pair vector plays no part. second_components
  // keeps its default of 1, so RHOSUM's division and remainder both give offset 0.
  if (pair_type == 0) {
    transfer.blocks = 1;
    transfer.count = {1};
    transfer.index = {1};
    transfer.coefficients.assign(transfer.pairs, 1.0);
    return transfer;
  }
  const std::span<const std::int32_t> counts = map_counts(pair_type, 2);
  transfer.blocks = counts.size();
  transfer.second_components = cartesian_count(pair_angular[static_cast<std::size_t>(pair_type)].lb);
  // Each block gets as many slots as the longest one, so a slot is addressed without an offset
  // table. Counts {1, 3} reserve 6 slots: block 0 uses slot 0, block 1 uses slots 1, 3 and 5, and
  // RHOSUM never reads the unused ones.
  const auto longest = static_cast<std::size_t>(*std::ranges::max_element(counts));
  transfer.count.resize(transfer.blocks);
  transfer.index.resize(transfer.blocks * longest);
  transfer.coefficients.resize(transfer.pairs * transfer.blocks * longest);
  two_centre_map(pair_type, vectors,
                 {transfer.count, transfer.index,
                  MatrixView(transfer.coefficients.data(), transfer.pairs, transfer.blocks * longest)});
  return transfer;
}

void RHOSUM(const BcTransfer& transfer, std::size_t pair, std::span<const BcPairFunctions> entries,
            std::span<const std::size_t> rows, ConstMatrixView density, int first_column, MatrixView gamma) {
  const int m_c = transfer.second_components;
  for (std::size_t s = 0; s < entries.size(); ++s) {
    const BcPairFunctions& e = entries[s];
    for (std::size_t t = 0; t < transfer.blocks; ++t) {
      double sum = 0;
      for (std::size_t n = 0; n < static_cast<std::size_t>(transfer.count[t]); ++n) {
        // Product numbers are 1-based with the c component running fastest: for m_c = 3, index 6
        // becomes product 5, which is b component 1 and c component 2.
        const std::size_t at = n * transfer.blocks + t;
        const int product = transfer.index[at] - 1;
        sum += density(static_cast<std::size_t>(e.first_function_b + product / m_c),
                       static_cast<std::size_t>(e.first_function_c + product % m_c - first_column)) *
               transfer.coefficient(pair, at);
      }
      // Assigned, not accumulated, so earlier contents of gamma do not matter, but a row must not
      // be listed twice.
      gamma(rows[s], t) = 2 * sum;
    }
  }
}

void MKGAMBC(int pair_type, std::span<const BcPairFunctions> entries,
             std::span<const std::array<double, 3>> coordinates, ConstMatrixView density, int first_column,
             MatrixView gamma) {
  // The distinct atom pairs in order of first appearance, and the entries of each.
  std::vector<std::array<int, 2>> distinct;
  std::vector<std::vector<std::size_t>> rows_of;
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const std::array<int, 2> atoms{entries[j].atom_b, entries[j].atom_c};
    // The order of the atoms counts: (1, 2) and (2, 1) are separate groups because their vectors
    // have opposite signs.
    const auto found = std::ranges::find(distinct, atoms);
    if (found == distinct.end()) {
      distinct.push_back(atoms);
      rows_of.emplace_back();
    }
    // The search is repeated because `found` is no longer usable once push_back has run. rows_of
    // grows in step with distinct, so one position serves both.
    rows_of[static_cast<std::size_t>(std::ranges::find(distinct, atoms) - distinct.begin())].push_back(j);
  }
  const std::size_t pairs = distinct.size();
  std::vector<double> vectors(3 * pairs);
  for (std::size_t d = 0; d < pairs; ++d)
    for (std::size_t x = 0; x < 3; ++x)
      vectors[d + pairs * x] = coordinates[static_cast<std::size_t>(distinct[d][1])][x] -
                               coordinates[static_cast<std::size_t>(distinct[d][0])][x];
  const BcTransfer transfer = TRNSFMGAM(pair_type, ConstMatrixView(vectors.data(), pairs, 3));
  std::vector<BcPairFunctions> sub_list;
  for (std::size_t d = 0; d < pairs; ++d) {
    sub_list.clear();
    // Keeps the order of rows_of[d], since RHOSUM writes entry s of the sub-list to rows[s].
    for (std::size_t j : rows_of[d]) sub_list.push_back(entries[j]);
    RHOSUM(transfer, d, sub_list, rows_of[d], density, first_column, gamma);
  }
}

}  // namespace torvex
