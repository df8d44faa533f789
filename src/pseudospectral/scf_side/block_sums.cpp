/*
 * Adds up SUMBLK results from block to atom to kind and returns the kind totals. The print level
 * decides only how much of this is listed on the way, not what is returned.
 */
#include "pseudospectral/scf_side/block_sums.hpp"

#include "grid_kernels/column_operations.hpp"
#include "runtime/output.hpp"

namespace torvex {

std::vector<double> SUMGBYBLOP(const BlockMemory& memory, const std::vector<std::vector<int>>& functions,
                               int npts, int exchange_layout, int print) {
  const int natoms = static_cast<int>(functions.size());
  const int kinds = exchange_layout == 2 ? 8 : 14;
  std::vector<double> totals(to_size(kinds), 0.0);
  for (int k = 1; k <= kinds; ++k) {
    const bool doubled = k >= 3 && k <= 8;
    for (int a = 1; a <= (doubled ? 2 * natoms : natoms); ++a) {
      // Indices above natoms wrap round to the same atom's function counts: with natoms = 3, a = 5
      // reads functions[1].
      const std::vector<int>& nf = functions[to_size((a - 1) % natoms)];
      double atom_total = 0.0;
      for (std::size_t j = 0; j < nf.size(); ++j) {
        const int block = static_cast<int>(j) + 1;
        // An absent block adds nothing and gets no line in the listing.
        if (!memory.has(a, block, k)) continue;
        const double s = SUMBLK(memory.find(a, block, k, nf[j], npts));
        if (print >= 4) out().list(" sum gbybl-bl ", k, a, block, s);
        atom_total += s;
      }
      if (print >= 3) out().list(" sum gbybl-at ", k, a, atom_total);
      totals[to_size(k - 1)] += atom_total;
    }
    if (print >= 2) out().list(" sum gbybl-tot ", k, totals[to_size(k - 1)]);
  }
  return totals;
}

}  // namespace torvex
