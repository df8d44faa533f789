/*
 * Loops over the pairs of a derivative block and a basis block, has one EcpShellPairs object
 * compute each pair into a shared scratch block, and hands the result to the caller's visitor.
 */
#include "integrals/ecp/ecp_derivatives.hpp"

#include <array>

namespace torvex {

void ecp_derivative_block_pairs(const EcpTables& tables, const EcpCentreTerms& terms,
                                std::span<const double, 20> norm, int ic, const EcpAtom& centre, int iat,
                                const EcpAtom& derivative_atom, int jat, const EcpAtom& basis_atom,
                                const std::function<void(int k, int m, ConstMatrixView block)>& visit) {
  EcpShellPairs pairs(tables, terms, EcpPart::both, norm);
  pairs.distinct_lists(true);
  EcpBlockStorage storage{};
  for (int k = 0; k < static_cast<int>(derivative_atom.blocks.size()); ++k)
    for (int m = 0; m < static_cast<int>(basis_atom.blocks.size()); ++m) {
      storage.fill(0.0);
      MatrixView block = ecp_block_view(storage);
      pairs.ABCSUPER(ic, centre, iat, derivative_atom, k, jat, basis_atom, m, block);
      // The view lies in storage that the next pair clears, so visit must use or copy the values
      // before returning.
      visit(k, m,
            block.block(0, 0, static_cast<std::size_t>(derivative_atom.blocks[k].type),
                        static_cast<std::size_t>(basis_atom.blocks[m].type)));
    }
}

}  // namespace torvex
