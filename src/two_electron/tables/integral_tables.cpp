#include "two_electron/tables/integral_tables.hpp"

#include <algorithm>

namespace torvex {

IntegralSizes SIZEUP(std::span<const std::vector<Block>> atom_blocks) {
  IntegralSizes sizes;
  int longest_contraction = 0;
  for (const std::vector<Block>& blocks : atom_blocks) {
    // The job's block and primitive lists hold an sp block as an s block and a p block, each with
    // its own primitives.
    int block_count = 0;
    int prim_count = 0;
    for (const Block& block : blocks) {
      const int parts = block.is_sp() ? 2 : 1;
      block_count += parts;
      prim_count += parts * static_cast<int>(block.primitives());
      longest_contraction = std::max(longest_contraction, static_cast<int>(block.primitives()));
      sizes.shell_size_max = std::max(sizes.shell_size_max, block.functions());
    }
    sizes.prim_max = std::max(sizes.prim_max, prim_count);
    sizes.block_max = std::max(sizes.block_max, block_count);
  }
  sizes.pair_prim_max = longest_contraction * longest_contraction;
  sizes.block_pair_max = sizes.block_max * (sizes.block_max + 1) / 2;
  return sizes;
}

}  // namespace torvex
