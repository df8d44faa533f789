#pragma once

#include <span>
#include <vector>

#include "pseudospectral/block_memory.hpp"

namespace torvex {

/// SUMGBYBLOP: the open-shell diagnostic of one block image. For the kinds 1..14 (1..8 when the
/// exchange layout is 2), every atom index (1..2 natom for the density products 3..8, an index
/// above natom standing for the open-shell copy of atom index - natom) and every block present:
/// the sum of squares of its first npts rows over its columns. At `print` (print_levels element
/// 195) 4 or more each block's line " sum gbybl-bl ", at 3 each atom's " sum gbybl-at ", at 2 each
/// kind's " sum gbybl-tot ". `functions[a][b]` is nf of block b of atom a, 0-based. Returns the
/// kind totals (index kind - 1).
std::vector<double> SUMGBYBLOP(const BlockMemory& memory, const std::vector<std::vector<int>>& functions,
                               int npts, int exchange_layout, int print);

}  // namespace torvex
