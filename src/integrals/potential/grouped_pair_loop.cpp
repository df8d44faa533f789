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

}  // namespace torvex
