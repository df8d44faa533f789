#pragma once

// The gradient contraction of the new path's derivative batches. A batch holds, for N entries, the
// first derivatives with respect to one centre of the integrals of one shell pair, already
// contracted over the other pair with its density:
//
//   DI(n, x, j, k) = sum over the other pair of (d/dX_x (pair | other)) rho(other),
//
// j a component of the pair's second shell, k of its first, x the direction (the layout DASSEM
// writes). Each Coulomb request R then adds, unscaled, G(atom, x) += sum_(j, k) R(second + j,
// first + k) DI(n, x, j, k) into the (aa|bc) Coulomb part, at the atom of the differentiated shell.

#include <cstddef>
#include <cstdint>
#include <span>

#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/tables/gradient_parts.hpp"

namespace torvex {

/// One batch of contracted derivative integrals of one centre.
struct CoulombDerivativeBatch {
  int rows = 0;       // N, at most 128
  int pair_type = 0;  // the aa type for centre a, the bc type for centres b and c
  /// 1: the gradient goes to the atom of the pair's first shell; any other value: its second's.
  int which = 1;
  std::span<const std::int32_t> first_of_first;   // 0-based first function of the first shell
  std::span<const std::int32_t> first_of_second;  // and of the second shell
  std::span<const double> integrals;              // DI (N, 3, mc, mb)
  /// The roles exchanged: the other pair's density was the Coulomb request's matrix, and the
  /// batch is contracted with the reference density instead of the requests.
  bool exchanged = false;
};

/// GRAABCNZ: the batch contracted with every Coulomb request of `context` (exchange requests are
/// passed over; an exchanged batch with the reference density once), when the Coulomb part is wanted (`part`
/// > 1, or the fully analytic mode). More than 128 rows is fatal: " batch too big graabc: "; so is a pair
/// type beyond dd.
void GRAABCNZ(const CoulombDerivativeBatch& batch, int part, const JkBuildContext& context,
              GradientParts& parts);

/// One Coulomb request r of the batch (GRASSEMN): its pair block gathered, contracted (JASSGRAD)
/// and added at the atoms (GOUTN) into `target`.
void GRASSEMN(const CoulombDerivativeBatch& batch, const JkBuildContext& context, std::size_t request,
              Gradient& target);

/// G(n, x) += sum over k = 0..mb - 1 and j = 0..mc - 1 of D(n, j, k) DI(n, x, j, k) for the N rows
/// (JASSGRAD); D is (N, mc, mb), DI (N, 3, mc, mb), G (N, 3).
void JASSGRAD(std::size_t mb, std::size_t mc, std::span<const double> D, std::span<const double> DI,
              MatrixView G);

/// target(atom of function first[n], x) += G(n, x) for the N rows, unscaled (GOUTN); 0-based
/// functions, 1-based atoms in `function_atom`.
void GOUTN(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom,
           ConstMatrixView G, Gradient& target);

}  // namespace torvex
