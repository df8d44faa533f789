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

bool SharedGeometry::matches(const PrimitivePairs& pairs) const {
  if (pairs.count != count_) return false;
  const auto n = static_cast<std::ptrdiff_t>(count_);
  if (!std::equal(p_.begin(), p_.begin() + n, pairs.p.begin())) return false;
  for (std::size_t d = 0; d < 3; ++d)
    if (!std::equal(centre_[d].begin(), centre_[d].begin() + n, pairs.centre[d].begin())) return false;
  return true;
}

void SharedGeometry::keep(const PrimitivePairs& pairs) {
  count_ = pairs.count;
  const auto n = static_cast<std::ptrdiff_t>(count_);
  std::copy_n(pairs.p.begin(), n, p_.begin());
  for (std::size_t d = 0; d < 3; ++d) std::copy_n(pairs.centre[d].begin(), n, centre_[d].begin());
}

}  // namespace torvex
