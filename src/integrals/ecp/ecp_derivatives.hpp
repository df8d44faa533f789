#pragma once

#include <functional>
#include <span>

#include "integrals/ecp/shell_pair.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// The ECP integrals (local and semilocal) between the derivative-set blocks of atom iat (rows)
/// and the basis blocks of atom jat (columns) over centre ic, as the ECP gradient term takes them:
/// `visit(k, m, block)` receives, for derivative block k and basis block m (0-based), the W x H
/// integrals. The first pair starts the atom-pair set-up; derivative and basis blocks of one atom
/// are distinct lists. `derivative_atom.max_l` must cover the atom's basis and derivative blocks.
void ecp_derivative_block_pairs(const EcpTables& tables, const EcpCentreTerms& terms,
                                std::span<const double, 20> norm, int ic, const EcpAtom& centre, int iat,
                                const EcpAtom& derivative_atom, int jat, const EcpAtom& basis_atom,
                                const std::function<void(int k, int m, ConstMatrixView block)>& visit);

}  // namespace torvex
