/*
 * Adds one atom's share of the derivative of a one-electron matrix between orbitals to Q. GASSCIJG
 * and GASSCIJ pass the atom's block list to assemble_atom, which turns the shell types of a block
 * and its parent into a DerivativeKind, cuts the matching rows out of A, B, C and D and calls the
 * kernel of that kind. One template serves all kinds, driven by the term table. C and D are input
 * and scratch at once: d and f blocks leave rows scaled, so both have to be filled afresh before
 * another pass over the same atom.
 */
#include "programs/derivative_matrices/orbital_derivative_kernels.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// The d and f kernels first scale the cross rows of their block in C and D (d xy, xz, yz by
// 1/cart_norm_d; f xyy..yyz by 1/sqrt5, xyz by 1/sqrt15); the weights left after that scaling.
constexpr bool scales_rows(DerivativeKind kind) {
  return kind == DerivativeKind::DFROMP || kind == DerivativeKind::FFROMD;
}

// One factor per derivative component, ten being the largest block (f). The axis powers come first
// in the component order and keep the factor 1, as do the entries beyond the size of a d block.
std::array<double, 10> row_scales(DerivativeKind kind, double cart_norm_d) {
  std::array<double, 10> scale{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (kind == DerivativeKind::DFROMP) {
    // For cart_norm_d = sqrt3, rows 3 to 5 get 0.577 and rows 0 to 2 stay at 1.
    for (int v = 3; v < 6; ++v) scale[v] = 1.0 / cart_norm_d;
  } else if (kind == DerivativeKind::FFROMD) {
    const double five = 5.0, fifteen = 15.0;
    for (int v = 3; v < 9; ++v) scale[v] = 1.0 / std::sqrt(five);
    scale[9] = 1.0 / std::sqrt(fifteen);
  }
  return scale;
}

// The table weight divided by the factor that the derivative row already carries, so that both
// together give the table's value. For d xy -> f xyz the table has n_d/sqrt15 and row 9 carries
// 1/sqrt15, which leaves n_d; for p x -> d xy the whole 1/n_d sits on row 3, which leaves 1. The
// entries must stay in the order of TermWeight, because the kernel indexes them by enumerator.
std::array<double, 7> weights_after_scaling(DerivativeKind kind, double cart_norm_d) {
  if (!scales_rows(kind)) return term_weight_values(cart_norm_d);
  // inverse_d, inverse_root5, d_over_root5 and d_over_root15 fall only on scaled rows.
  return {1.0, 2.0, 1.0, cart_norm_d, 1.0, cart_norm_d, cart_norm_d};
}

void scale_rows(MatrixView m, int rows, int columns, const std::array<double, 10>& scale) {
  for (int v = 0; v < rows; ++v) {
    if (scale[v] == 1.0) continue;
    for (int j = 0; j < columns; ++j) m(v, j) *= scale[v];
  }
}

}  // namespace

// Q is added to and not cleared, so the caller sets its starting value and the blocks of an atom
// can follow one another in any order.
template <DerivativeKind Kind>
void orbital_derivative_kernel(int occupied, int orbitals, const DerivativeBlockOperands& operands,
                               const OrbitalDerivatives& q, double cart_norm_d) {
  // Shape and terms are compile-time constants, which gives the local arrays below their fixed
  // sizes.
  constexpr DerivativeShape shape = derivative_shape(Kind);
  constexpr std::span<const DerivativeTerm> terms = derivative_terms(Kind);
  if constexpr (scales_rows(Kind)) {
    const auto scale = row_scales(Kind, cart_norm_d);
    // C and D take the same factors because one weight multiplies both products of a term; they
    // differ just in the number of columns.
    scale_rows(operands.c, shape.derivative, orbitals, scale);
    scale_rows(operands.d, shape.derivative, occupied, scale);
  }
  const auto w = weights_after_scaling(Kind, cart_norm_d);
  for (int j = 0; j < orbitals; ++j) {
    // The orbital's rows of the block and of its parent, loaded once.
    double cj[shape.derivative];
    double bj[shape.parent];
    for (int v = 0; v < shape.derivative; ++v) cj[v] = operands.c(v, j);
    for (int u = 0; u < shape.parent; ++u) bj[u] = operands.b(u, j);
    for (int k = 0; k < occupied; ++k) {
      double sum[3] = {0, 0, 0};
      // The first product has the derivative function in the expansion of orbital k, the second in
      // that of orbital j. For SFROMP along x the single term gives A(0, k) C(0, j) + B(0, j) D(0,
      // k) in sum[0].
      for (const DerivativeTerm& t : terms)
        sum[t.direction] += w[static_cast<int>(t.weight)] * (operands.a(t.parent, k) * cj[t.derivative] +
                                                             bj[t.parent] * operands.d(t.derivative, k));
      for (int c = 0; c < 3; ++c) q(j, k, c) += sum[c];
    }
  }
}

// The header only declares the template, so these instantiations provide the kernels that its
// named references bind to. A new kind needs its own line here.
template void orbital_derivative_kernel<DerivativeKind::SFROMP>(int, int, const DerivativeBlockOperands&,
                                                                const OrbitalDerivatives&, double);
template void orbital_derivative_kernel<DerivativeKind::PFROMS>(int, int, const DerivativeBlockOperands&,
                                                                const OrbitalDerivatives&, double);
template void orbital_derivative_kernel<DerivativeKind::SPFROMSP>(int, int, const DerivativeBlockOperands&,
                                                                  const OrbitalDerivatives&, double);
template void orbital_derivative_kernel<DerivativeKind::PFROMD>(int, int, const DerivativeBlockOperands&,
                                                                const OrbitalDerivatives&, double);
template void orbital_derivative_kernel<DerivativeKind::DFROMP>(int, int, const DerivativeBlockOperands&,
                                                                const OrbitalDerivatives&, double);
template void orbital_derivative_kernel<DerivativeKind::FFROMD>(int, int, const DerivativeBlockOperands&,
                                                                const OrbitalDerivatives&, double);

// The parent type matters for type 3 alone: 6 selects p from d, and any other value, an sp parent
// included, selects p from s. On false, kind is left unchanged.
bool orbital_derivative_kind(int type, int parent_type, DerivativeKind& kind) {
  switch (type) {
    case 1:
      kind = DerivativeKind::SFROMP;
      return true;
    case 3:
      kind = parent_type == 6 ? DerivativeKind::PFROMD : DerivativeKind::PFROMS;
      return true;
    case 4:
      kind = DerivativeKind::SPFROMSP;
      return true;
    case 6:
      kind = DerivativeKind::DFROMP;
      return true;
    case 10:
      kind = DerivativeKind::FFROMD;
      return true;
    default:
      return false;
  }
}

namespace {

using Kernel = void (*)(int, int, const DerivativeBlockOperands&, const OrbitalDerivatives&, double);

// Has to cover the same kinds as orbital_derivative_kind, since assemble_atom calls the result
// without a null test.
Kernel kernel_of(DerivativeKind kind) {
  switch (kind) {
    case DerivativeKind::SFROMP:
      return SFROMP2G;
    case DerivativeKind::PFROMS:
      return PFROMS2G;
    case DerivativeKind::SPFROMSP:
      return SPFROMSP2G;
    case DerivativeKind::PFROMD:
      return PFROMD2G;
    case DerivativeKind::DFROMP:
      return DFROMP2G;
    case DerivativeKind::FFROMD:
      return FFROMD2G;
  }
  return nullptr;
}

void assemble_atom(std::string_view message, int atom, std::span<const DerivativeBlockRows> blocks,
                   ConstMatrixView a, ConstMatrixView b, MatrixView c, MatrixView d,
                   const OrbitalDerivatives& q, double cart_norm_d) {
  const int occupied = q.occupied, orbitals = q.rows;
  for (const DerivativeBlockRows& block : blocks) {
    DerivativeKind kind{};
    // The type is checked before any table that it indexes is read.
    if (!orbital_derivative_kind(block.type, block.source_type, kind))
      fatal(message, atom + 1, block.block, block.type, block.source_type);
    const DerivativeShape shape = derivative_shape(kind);
    // An s or d block derived from an sp shell reads the shell's p part.
    const int parent_row =
        block.source_row + (block.source_type == 4 && (block.type == 1 || block.type == 6));
    // With source_row 12, an s or d block from an sp shell (s at row 12, p at 13 to 15) gets
    // parent_row 13 and np = 3. A p block from the same shell stays at row 12 with np = 1.
    const auto r = static_cast<std::size_t>(block.row);
    const auto t = static_cast<std::size_t>(parent_row);
    const auto nd = static_cast<std::size_t>(shape.derivative), np = static_cast<std::size_t>(shape.parent);
    // The four views start at row 0 of their block, so the component numbers of the term table
    // index them directly. The kernel's scaling of C and D therefore reaches the caller's
    // matrices.
    const DerivativeBlockOperands operands{c.block(r, 0, nd, static_cast<std::size_t>(orbitals)),
                                           d.block(r, 0, nd, static_cast<std::size_t>(occupied)),
                                           a.block(t, 0, np, static_cast<std::size_t>(occupied)),
                                           b.block(t, 0, np, static_cast<std::size_t>(orbitals))};
    kernel_of(kind)(occupied, orbitals, operands, q, cart_norm_d);
  }
}

}  // namespace

// Does the same work as GASSCIJ; the range of j comes from q.rows, and the two differ in the
// message of a failing block.
void GASSCIJG(int atom, std::span<const DerivativeBlockRows> blocks, ConstMatrixView a, ConstMatrixView b,
              MatrixView c, MatrixView d, const OrbitalDerivatives& q, double cart_norm_d) {
  assemble_atom(" bad block in gasscijg ", atom, blocks, a, b, c, d, q, cart_norm_d);
}

void GASSCIJ(int atom, std::span<const DerivativeBlockRows> blocks, ConstMatrixView a, ConstMatrixView b,
             MatrixView c, MatrixView d, const OrbitalDerivatives& q, double cart_norm_d) {
  assemble_atom(" bad block in gasscij ", atom, blocks, a, b, c, d, q, cart_norm_d);
}

// The block list is built within the call expression, so it stays alive until the inner GASSCIJG
// returns.
void GASSCIJG(const JobState& job, int atom, ConstMatrixView a, ConstMatrixView b, MatrixView c, MatrixView d,
              const OrbitalDerivatives& q) {
  GASSCIJG(atom, derivative_block_rows(job, atom), a, b, c, d, q, job.math_constants.cart_norm_d);
}

void GASSCIJ(const JobState& job, int atom, ConstMatrixView a, ConstMatrixView b, MatrixView c, MatrixView d,
             const OrbitalDerivatives& q) {
  GASSCIJ(atom, derivative_block_rows(job, atom), a, b, c, d, q, job.math_constants.cart_norm_d);
}

}  // namespace torvex
