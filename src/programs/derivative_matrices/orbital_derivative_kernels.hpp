#pragma once

#include <span>

#include "gradient/first_derivative_terms.hpp"
#include "numerics/matrix_view.hpp"
#include "programs/derivative_matrices/derivative_terms.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The derivative of a one-electron matrix X in the orbital basis with respect to the coordinates
// of one atom, from the integrals of the atom's derivative functions:
//
//   Q(j, k, c) = sum over the atom's functions mu and the terms (mu -> delta, weight w) of direction c
//                w [ c(mu, k) <d_c mu|X|phi_j> + c(mu, j) <d_c mu|X|phi_k> ]
//
// j over the orbitals of the second count, k over the occupied orbitals, the orbital coefficients
// held fixed. The operands of one atom, column-major:
//   A (atom's functions x occupied)  c(fb + r, k)          B (atom's functions x orbitals) c(fb + r, j)
//   C (derivative functions x orbitals) sum_nu X(delta, nu) c(nu, j)
//   D (derivative functions x occupied) sum_nu X(delta, nu) c(nu, k)

/// Q(j, k, c): `rows` orbitals fastest, then `occupied`, then the direction x, y, z.
struct OrbitalDerivatives {
  std::span<double> values;
  int rows = 0;
  int occupied = 0;

  double& operator()(int j, int k, int c) const {
    return values[static_cast<std::size_t>(j) +
                  static_cast<std::size_t>(rows) *
                      (static_cast<std::size_t>(k) +
                       static_cast<std::size_t>(occupied) * static_cast<std::size_t>(c))];
  }
};

/// The operands of one kernel call, each starting at the first row of its block: C and D at the
/// derivative block's first row, A and B at the parent's first row (the p part of an sp parent for
/// an s or d block). C and D are workspace: the rows of a d or f block are left scaled.
struct DerivativeBlockOperands {
  MatrixView c;
  MatrixView d;
  ConstMatrixView a;
  ConstMatrixView b;
};

/// One kernel: adds the terms of `Kind` for orbitals j < `orbitals` and occupied k < `occupied`.
template <DerivativeKind Kind>
void orbital_derivative_kernel(int occupied, int orbitals, const DerivativeBlockOperands& operands,
                               const OrbitalDerivatives& q, double cart_norm_d);

/// The kernels under their names; the family without G (over the virtual orbitals) runs the same
/// operations.
inline constexpr auto& SFROMP2G = orbital_derivative_kernel<DerivativeKind::SFROMP>;
inline constexpr auto& PFROMS2G = orbital_derivative_kernel<DerivativeKind::PFROMS>;
inline constexpr auto& SPFROMSP2G = orbital_derivative_kernel<DerivativeKind::SPFROMSP>;
inline constexpr auto& PFROMD2G = orbital_derivative_kernel<DerivativeKind::PFROMD>;
inline constexpr auto& DFROMP2G = orbital_derivative_kernel<DerivativeKind::DFROMP>;
inline constexpr auto& FFROMD2G = orbital_derivative_kernel<DerivativeKind::FFROMD>;
inline constexpr auto& SFROMP2 = SFROMP2G;
inline constexpr auto& PFROMS2 = PFROMS2G;
inline constexpr auto& SPFROMSP2 = SPFROMSP2G;
inline constexpr auto& PFROMD2 = PFROMD2G;
inline constexpr auto& DFROMP2 = DFROMP2G;
inline constexpr auto& FFROMD2 = FFROMD2G;

/// The kind of a derivative block by its shell type and its parent's (p from d for a d parent,
/// else p from s); false for a type outside 1, 3, 4, 6, 10.
bool orbital_derivative_kind(int type, int parent_type, DerivativeKind& kind);

/// GASSCIJG: adds every derivative block of `atom` (0-based; `blocks` as derivative_block_rows
/// gives them) into Q over all q.rows orbitals. A block of another type ends the run with
/// " bad block in gasscijg ", the atom, the block number and both types.
void GASSCIJG(int atom, std::span<const DerivativeBlockRows> blocks, ConstMatrixView a, ConstMatrixView b,
              MatrixView c, MatrixView d, const OrbitalDerivatives& q, double cart_norm_d);
/// GASSCIJ: the same over the first q.rows (the virtual count) columns of B and C; its message
/// is " bad block in gasscij ".
void GASSCIJ(int atom, std::span<const DerivativeBlockRows> blocks, ConstMatrixView a, ConstMatrixView b,
             MatrixView c, MatrixView d, const OrbitalDerivatives& q, double cart_norm_d);

/// The job forms: the atom's derivative blocks from the shell tables, cart_norm_d of the job; Q
/// over nbf orbitals (GASSCIJG) or the virtual orbitals (GASSCIJ).
void GASSCIJG(const JobState& job, int atom, ConstMatrixView a, ConstMatrixView b, MatrixView c, MatrixView d,
              const OrbitalDerivatives& q);
void GASSCIJ(const JobState& job, int atom, ConstMatrixView a, ConstMatrixView b, MatrixView c, MatrixView d,
             const OrbitalDerivatives& q);

}  // namespace torvex
