#pragma once

#include <array>
#include <vector>

#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/separable.hpp"
#include "integrals/ecp/shell_pair.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// What the ECP matrix reads of the job: per atom its position, blocks (0-based first functions)
/// and potential, the number of basis functions, the component factors (`cart_norm` of s..f in the
/// basis order) and, for the separable modes, the atom kinds and options.
struct EcpSystem {
  std::vector<EcpAtom> atoms;
  std::vector<EcpAtomPotential> potentials;
  int nbf = 0;
  std::array<double, 20> component_norm{};
  SeparableSettings separable;
};

/// The drop threshold of the symmetrisation, 0.1^12 (`ecp_drop_exponent` 12).
inline constexpr double ecp_drop_threshold = 1e-12;

/// GETECP00: H (nbf x nbf) := the ECP matrix in the given mode: 0 standard (local and semilocal
/// parts by the block-pair integrals), 1 the local part plus the separable form, 2 as 1 with both
/// parts on each centre's own diagonal block; other values integrate as 0 and, above 2, add the
/// separable form too. Each unordered block pair is computed once, on one side of the diagonal,
/// and H(i,j) = H(j,i) = their sum, set to 0 below 1e-12 in magnitude. Atoms whose potential has
/// no core electrons are no centres.
void GETECP00(const EcpTables& tables, const EcpSystem& system, int mode, MatrixView H);

/// The block-pair loop over one centre into H (both atoms not after ia, one side of the diagonal);
/// the part of each pair from `mode` as in GETECP00.
void ecp_centre_block_pairs(const EcpTables& tables, const EcpSystem& system, int centre, int mode,
                            MatrixView H);

}  // namespace torvex
