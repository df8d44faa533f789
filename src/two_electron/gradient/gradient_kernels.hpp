#pragma once

// The leaf kernels of the gradient contraction. For a batch of N quartets (i j | k l) of derivative
// integrals DI, a kernel adds per quartet n and direction x
//   G(n, x) += sum over a, b, c, d of X(n, p, q) Y(n, r, s) DI(n, x; b, a, d, c)
// where X and Y are two gathered pair blocks over shells (p, q) and (r, s) (block element (n, u, v),
// u the component of the first shell, fastest after n) and a, b, c, d are the components of shells
// i, j, k, l. The kernels differ only in which two shells each block couples and in where the
// direction stands in DI; the name's digits give the shells of X and then of Y (1 i, 2 j, 3 k, 4 l),
// and an M marks the ket layout.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/jk/quartet_batch.hpp"

namespace torvex {

enum class GradientKernel : int {
  J4321,
  J2143,
  J2143M,
  K1324,
  K1423,
  K2413,
  K2314,
  K1324M,
  K1423M,
  K2413M,
  K2314M,
};

/// The shells of the two blocks of a kernel, each pair in storage order, and the layout of DI.
struct GradientKernelShape {
  std::string_view name;
  std::array<QuartetShell, 2> x;
  std::array<QuartetShell, 2> y;
  DerivativeLayout layout;
};

inline constexpr std::array<GradientKernelShape, 11> gradient_kernels{{
    {"J4321", {QuartetShell::l, QuartetShell::k}, {QuartetShell::j, QuartetShell::i}, DerivativeLayout::bra},
    {"J2143", {QuartetShell::j, QuartetShell::i}, {QuartetShell::l, QuartetShell::k}, DerivativeLayout::bra},
    {"J2143M", {QuartetShell::j, QuartetShell::i}, {QuartetShell::l, QuartetShell::k}, DerivativeLayout::ket},
    {"K1324", {QuartetShell::i, QuartetShell::k}, {QuartetShell::j, QuartetShell::l}, DerivativeLayout::bra},
    {"K1423", {QuartetShell::i, QuartetShell::l}, {QuartetShell::j, QuartetShell::k}, DerivativeLayout::bra},
    {"K2413", {QuartetShell::j, QuartetShell::l}, {QuartetShell::i, QuartetShell::k}, DerivativeLayout::bra},
    {"K2314", {QuartetShell::j, QuartetShell::k}, {QuartetShell::i, QuartetShell::l}, DerivativeLayout::bra},
    {"K1324M", {QuartetShell::i, QuartetShell::k}, {QuartetShell::j, QuartetShell::l}, DerivativeLayout::ket},
    {"K1423M", {QuartetShell::i, QuartetShell::l}, {QuartetShell::j, QuartetShell::k}, DerivativeLayout::ket},
    {"K2413M", {QuartetShell::j, QuartetShell::l}, {QuartetShell::i, QuartetShell::k}, DerivativeLayout::ket},
    {"K2314M", {QuartetShell::j, QuartetShell::k}, {QuartetShell::i, QuartetShell::l}, DerivativeLayout::ket},
}};

constexpr const GradientKernelShape& gradient_kernel_shape(GradientKernel kernel) {
  return gradient_kernels[static_cast<std::size_t>(kernel)];
}

/// The two exchange kernels of each centre (i, j, k, l): the request couples the differentiated
/// shell with each shell of the other pair.
using ExchangeKernelPair = std::array<GradientKernel, 2>;
inline constexpr std::array<ExchangeKernelPair, 4> exchange_kernel_pairs{{
    {GradientKernel::K2413, GradientKernel::K2314},
    {GradientKernel::K1324, GradientKernel::K1423},
    {GradientKernel::K2413M, GradientKernel::K1423M},
    {GradientKernel::K1324M, GradientKernel::K2314M},
}};

/// The per-quartet gradient vectors of one kernel run: N rows, columns x, y, z.
using BatchGradient = MatrixView;

/// G(n, x) = 0 for the N quartets (ZEROT).
void ZEROT(BatchGradient g);

/// One block product of a contraction: the kernel, whose shells and layout say how X and Y meet DI,
/// and its two gathered blocks.
struct KernelTerm {
  GradientKernel kernel = GradientKernel::J4321;
  std::span<const double> x, y;
};

/// G += sum over the terms of X Y DI (G is not cleared), the terms' kernels of one layout. One walk
/// over DI serves the combinations that the contraction forms: one kernel, one kernel twice (its
/// blocks from the two matrices in either role), a centre's two exchange kernels, and those twice
/// in the order k0, k1, k0, k1. Any other list runs term by term.
void contract_gradient(std::span<const KernelTerm> terms, const QuartetShape& shape,
                       std::span<const double> di, BatchGradient g);
/// Runs one kernel over the batch of `shape`: G += sum X Y DI (G is not cleared). X and Y hold
/// the kernel's two pair blocks; DI 3 N n_i n_j n_k n_l values in the kernel's layout.
void contract_gradient(GradientKernel kernel, const QuartetShape& shape, std::span<const double> di,
                       std::span<const double> x, std::span<const double> y, BatchGradient g);
/// Two kernels of one layout in one walk over DI: G += sum (X1 Y1 + X2 Y2) DI, the blocks of
/// kernel t in x[t] and y[t].
void contract_gradient(const ExchangeKernelPair& kernels, const QuartetShape& shape,
                       std::span<const double> di, std::array<std::span<const double>, 2> x,
                       std::array<std::span<const double>, 2> y, BatchGradient g);

/// Adds f G(n, .) to the row of the atom of function first[n] (0-based functions, 1-based atoms in
/// `function_atom`), quartet by quartet (GOUT).
void GOUT(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom, Gradient& part,
          ConstMatrixView g, double f);
/// As GOUT, for the quartets whose near-pair flag is set (GOUTK).
void GOUTK(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom,
           std::span<const std::int32_t> near_quartets, Gradient& part, ConstMatrixView g, double f);

}  // namespace torvex
