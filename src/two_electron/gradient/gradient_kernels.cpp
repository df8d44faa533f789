#include "two_electron/gradient/gradient_kernels.hpp"

#include <algorithm>
#include <utility>

namespace torvex {

namespace {

// The two blocks of each of a body's one or two kernels.
struct KernelBlocks {
  std::array<const double*, 2> x;
  std::array<const double*, 2> y;
};

/// The one body of the eleven kernels: the loop nest a, b, c, d, then the quartets innermost, with
/// the product of the two block elements formed first and the three directions in one pass. With
/// `second` not `first`, the two kernels' products are summed before the pass, so that one walk
/// over DI serves both (they must share a layout).
template <GradientKernel first, GradientKernel second>
void gradient_kernel(const QuartetShape& shape, const double* __restrict di, KernelBlocks blocks,
                     double* __restrict gx, double* __restrict gy, double* __restrict gz) {
  constexpr GradientKernelShape k = gradient_kernel_shape(first), k2 = gradient_kernel_shape(second);
  constexpr bool both = first != second;
  static_assert(k.layout == k2.layout);
  const auto N = static_cast<std::size_t>(shape.quartets);
  const int ni = shape.size(QuartetShell::i), nj = shape.size(QuartetShell::j);
  const int nk = shape.size(QuartetShell::k), nl = shape.size(QuartetShell::l);
  const auto size = [&](QuartetShell s) { return static_cast<std::size_t>(shape.size(s)); };
  const std::size_t x_rows = size(k.x[0]), y_rows = size(k.y[0]);
  const std::size_t x2_rows = size(k2.x[0]), y2_rows = size(k2.y[0]);
  std::array<int, 4> component{};
  for (component[0] = 0; component[0] < ni; ++component[0])
    for (component[1] = 0; component[1] < nj; ++component[1])
      for (component[2] = 0; component[2] < nk; ++component[2])
        for (component[3] = 0; component[3] < nl; ++component[3]) {
          const auto at = [&](QuartetShell s) {
            return static_cast<std::size_t>(component[static_cast<std::size_t>(s)]);
          };
          const std::size_t a = at(QuartetShell::i), b = at(QuartetShell::j);
          const std::size_t c = at(QuartetShell::k), d = at(QuartetShell::l);
          const std::size_t bra = b + static_cast<std::size_t>(nj) * a;
          const std::size_t ket = d + static_cast<std::size_t>(nl) * c;
          const std::size_t bra_count = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
          // Column of direction 0; the others follow at `step` columns.
          const std::size_t column =
              k.layout == DerivativeLayout::bra ? 3 * (bra + bra_count * ket) : bra + bra_count * 3 * ket;
          const std::size_t step = k.layout == DerivativeLayout::bra ? 1 : bra_count;
          const double* __restrict d0 = di + N * column;
          const double* __restrict d1 = di + N * (column + step);
          const double* __restrict d2 = di + N * (column + 2 * step);
          const double* __restrict xe = blocks.x[0] + N * (at(k.x[0]) + x_rows * at(k.x[1]));
          const double* __restrict ye = blocks.y[0] + N * (at(k.y[0]) + y_rows * at(k.y[1]));
          const double* __restrict x2e = both ? blocks.x[1] + N * (at(k2.x[0]) + x2_rows * at(k2.x[1])) : xe;
          const double* __restrict y2e = both ? blocks.y[1] + N * (at(k2.y[0]) + y2_rows * at(k2.y[1])) : ye;
          for (std::size_t n = 0; n < N; ++n) {
            const double w = both ? xe[n] * ye[n] + x2e[n] * y2e[n] : xe[n] * ye[n];
            gx[n] = w * d0[n] + gx[n];
            gy[n] = w * d1[n] + gy[n];
            gz[n] = w * d2[n] + gz[n];
          }
        }
}

using KernelBody = void (*)(const QuartetShape&, const double*, KernelBlocks, double*, double*, double*);

template <std::size_t... k>
constexpr std::array<KernelBody, sizeof...(k)> kernel_bodies(std::index_sequence<k...>) {
  return {&gradient_kernel<static_cast<GradientKernel>(k), static_cast<GradientKernel>(k)>...};
}
constexpr auto bodies = kernel_bodies(std::make_index_sequence<gradient_kernels.size()>{});

// The kernel pairs that run in one pass: the two exchange terms of each centre.
struct KernelPairBody {
  ExchangeKernelPair kernels;
  KernelBody body;
};
template <std::size_t... p>
constexpr std::array<KernelPairBody, sizeof...(p)> pair_bodies(std::index_sequence<p...>) {
  return {KernelPairBody{exchange_kernel_pairs[p],
                         &gradient_kernel<exchange_kernel_pairs[p][0], exchange_kernel_pairs[p][1]>}...};
}
constexpr auto paired_bodies = pair_bodies(std::make_index_sequence<exchange_kernel_pairs.size()>{});

void check_blocks(GradientKernel kernel, const QuartetShape& shape, std::span<const double> di,
                  std::span<const double> x, std::span<const double> y, BatchGradient g) {
  const GradientKernelShape& k = gradient_kernel_shape(kernel);
  const std::size_t need = 3 * shape.integral_count();
  if (di.size() < need) matrix_index_failure(di.size(), 0, need, 1);
  if (x.size() < shape.pair_block(k.x[0], k.x[1]))
    matrix_index_failure(x.size(), 0, shape.pair_block(k.x[0], k.x[1]), 1);
  if (y.size() < shape.pair_block(k.y[0], k.y[1]))
    matrix_index_failure(y.size(), 0, shape.pair_block(k.y[0], k.y[1]), 1);
  if (g.rows() < static_cast<std::size_t>(shape.quartets) || g.columns() < 3)
    matrix_index_failure(g.rows(), g.columns(), static_cast<std::size_t>(shape.quartets), 3);
}

}  // namespace

void ZEROT(BatchGradient g) {
  for (std::size_t x = 0; x < 3; ++x)
    for (double& value : g.column(x)) value = 0.0;
}

void contract_gradient(GradientKernel kernel, const QuartetShape& shape, std::span<const double> di,
                       std::span<const double> x, std::span<const double> y, BatchGradient g) {
  if (shape.quartets <= 0) return;
  if constexpr (bounds_checked) check_blocks(kernel, shape, di, x, y, g);
  bodies[static_cast<std::size_t>(kernel)](shape, di.data(),
                                           KernelBlocks{{x.data(), nullptr}, {y.data(), nullptr}},
                                           g.column(0).data(), g.column(1).data(), g.column(2).data());
}

void contract_gradient(const ExchangeKernelPair& kernels, const QuartetShape& shape,
                       std::span<const double> di, std::array<std::span<const double>, 2> x,
                       std::array<std::span<const double>, 2> y, BatchGradient g) {
  if (shape.quartets <= 0) return;
  if constexpr (bounds_checked)
    for (std::size_t t = 0; t < 2; ++t) check_blocks(kernels[t], shape, di, x[t], y[t], g);
  const auto found = std::ranges::find(paired_bodies, kernels, &KernelPairBody::kernels);
  if (found == paired_bodies.end()) {
    for (std::size_t t = 0; t < 2; ++t) contract_gradient(kernels[t], shape, di, x[t], y[t], g);
    return;
  }
  found->body(shape, di.data(), KernelBlocks{{x[0].data(), x[1].data()}, {y[0].data(), y[1].data()}},
              g.column(0).data(), g.column(1).data(), g.column(2).data());
}

void GOUT(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom, Gradient& part,
          ConstMatrixView g, double f) {
  for (std::size_t n = 0; n < g.rows(); ++n) {
    const int row = function_atom[static_cast<std::size_t>(first[n])] - 1;
    for (int x = 0; x < 3; ++x) part(row, x) = f * g(n, static_cast<std::size_t>(x)) + part(row, x);
  }
}

void GOUTK(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom,
           std::span<const std::int32_t> near_quartets, Gradient& part, ConstMatrixView g, double f) {
  for (std::size_t n = 0; n < g.rows(); ++n) {
    if (near_quartets[n] == 0) continue;
    const int row = function_atom[static_cast<std::size_t>(first[n])] - 1;
    for (int x = 0; x < 3; ++x) part(row, x) = f * g(n, static_cast<std::size_t>(x)) + part(row, x);
  }
}

}  // namespace torvex
