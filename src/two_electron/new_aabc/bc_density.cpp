#include "two_electron/new_aabc/bc_density.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/sparse_maps.hpp"

namespace torvex {

void MKGAMBC(int pair_type, std::span<const BcPairFunctions> entries,
             std::span<const std::array<double, 3>> coordinates, ConstMatrixView density, int first_column,
             MatrixView gamma) {
  if (pair_type > 5) fatal(" finish trnsfgm for df..");
  const std::size_t count = entries.size();
  const auto D = [&](int mu, int nu) {
    return density(static_cast<std::size_t>(mu), static_cast<std::size_t>(nu - first_column));
  };
  if (pair_type == 0) {
    for (std::size_t j = 0; j < count; ++j)
      gamma(j, 0) = 2 * D(entries[j].first_function_b, entries[j].first_function_c);
    return;
  }

  // The distinct atom pairs in order of first appearance, and each entry's.
  std::vector<std::array<int, 2>> distinct;
  std::vector<std::size_t> pair_of(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::array<int, 2> atoms{entries[j].atom_b, entries[j].atom_c};
    const auto found = std::ranges::find(distinct, atoms);
    pair_of[j] = static_cast<std::size_t>(found - distinct.begin());
    if (found == distinct.end()) distinct.push_back(atoms);
  }
  const std::size_t pairs = distinct.size();
  std::vector<double> vectors(3 * pairs);
  for (std::size_t d = 0; d < pairs; ++d)
    for (std::size_t x = 0; x < 3; ++x)
      vectors[d + pairs * x] = coordinates[static_cast<std::size_t>(distinct[d][1])][x] -
                               coordinates[static_cast<std::size_t>(distinct[d][0])][x];

  const std::span<const std::int32_t> counts = map_counts(pair_type, 2);
  const std::size_t blocks = counts.size();
  const auto longest = static_cast<std::size_t>(*std::ranges::max_element(counts));
  std::vector<std::int32_t> count_of(blocks), index(blocks * longest);
  std::vector<double> coefficients(pairs * blocks * longest);
  two_centre_map(pair_type, ConstMatrixView(vectors.data(), pairs, 3),
                 {count_of, index, MatrixView(coefficients.data(), pairs, blocks * longest)});

  const int second_components = cartesian_count(pair_angular[static_cast<std::size_t>(pair_type)].lb);
  for (std::size_t j = 0; j < count; ++j) {
    const BcPairFunctions& e = entries[j];
    for (std::size_t t = 0; t < blocks; ++t) {
      double sum = 0;
      for (std::size_t n = 0; n < static_cast<std::size_t>(count_of[t]); ++n) {
        const std::size_t at = n * blocks + t;
        const int product = index[at] - 1;
        sum += D(e.first_function_b + product / second_components,
                 e.first_function_c + product % second_components) *
               coefficients[pair_of[j] + pairs * at];
      }
      gamma(j, t) = 2 * sum;
    }
  }
}

}  // namespace torvex
