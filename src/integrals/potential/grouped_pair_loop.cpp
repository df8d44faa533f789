#include "integrals/potential/grouped_pair_loop.hpp"

namespace torvex {

ExponentGroups exponent_groups(std::span<const Block> blocks) {
  // The group of each block: that of the first block with the same exponents.
  std::vector<int> group(blocks.size());
  int groups = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    group[b] = -1;
    for (std::size_t earlier = 0; earlier < b && group[b] < 0; ++earlier)
      if (std::ranges::equal(blocks[earlier].exponents, blocks[b].exponents)) group[b] = group[earlier];
    if (group[b] < 0) group[b] = groups++;
  }
  ExponentGroups g;
  g.begin.push_back(0);
  for (int k = 0; k < groups; ++k) {
    for (std::size_t b = 0; b < blocks.size(); ++b)
      if (group[b] == k) g.blocks.push_back(static_cast<int>(b));
    g.begin.push_back(static_cast<int>(g.blocks.size()));
  }
  return g;
}

bool keeps_basis_order(const ExponentGroups& groups, int basis_blocks) {
  for (int g = 0; g < groups.count(); ++g)
    if (std::ranges::count_if(groups.members(g), [&](int b) { return b < basis_blocks; }) > 1) return false;
  return true;
}

namespace detail {

int group_pair_columns(const AtomShells& i, std::span<const int> gi, int ni, const AtomShells& j,
                       std::span<const int> gj, int nj) {
  int columns = 0;
  for (const int bi : gi)
    for (const int bj : gj)
      if (bi < ni && bj < nj && !(i.is_derivative(bi) && j.is_derivative(bj)))
        columns += i.blocks[to_size(bi)].type * j.blocks[to_size(bj)].type;
  return columns;
}

void named_pairs(const BlockPairColumns& columns, int ni, int nj, std::vector<FormedBlockPair>& out) {
  for (int bi = 0; bi < ni; ++bi)
    for (int bj = 0; bj < nj; ++bj)
      if (columns(bi, bj) != BlockPairColumns::not_computed) out.push_back({bi, bj});
}

}  // namespace detail

}  // namespace torvex
