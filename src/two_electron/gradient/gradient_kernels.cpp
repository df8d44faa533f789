/*
 * Turns a batch's derivative integrals and pairs of gathered density blocks into one gradient
 * vector per quartet, then adds those vectors to the rows of the atoms. `contract_gradient` looks
 * up a compiled loop body for the list of terms, so that kernels sharing a layout read DI once; a
 * list without such a body is run term by term. The contraction only adds to g, so a caller clears
 * it with `ZEROT` first and scatters it with `GOUT` or `GOUTK` afterwards.
 */
#include "two_electron/gradient/gradient_kernels.hpp"

#include <algorithm>
#include <utility>

namespace torvex {

namespace {

// The blocks of a body's one to four terms.
struct KernelBlocks {
  // Indexed by term. Slots past the body's term count stay null and are not read.
  std::array<const double*, 4> x;
  std::array<const double*, 4> y;
};

/// The one body of the kernels: the loop nest a, b, c, d, then the quartets innermost, with the
/// sum of the terms' block products formed first and the three directions in one pass, so that
/// one walk over DI serves every term. Term t is kernel `first` for even t and `second` for odd t
/// (the two must share a layout).
template <GradientKernel first, GradientKernel second, std::size_t terms>
void gradient_kernel(const QuartetShape& shape, const double* __restrict di, KernelBlocks blocks,
                     double* __restrict gx, double* __restrict gy, double* __restrict gz) {
  static_assert(terms == 1 || terms == 2 || terms == 4);
  constexpr std::array<GradientKernelShape, 2> k{gradient_kernel_shape(first), gradient_kernel_shape(second)};
  // The DI column and step below are taken from the first kernel alone, so a second kernel with
  // another layout would read the wrong integrals.
  static_assert(k[0].layout == k[1].layout);
  const auto N = static_cast<std::size_t>(shape.quartets);
  const int ni = shape.size(QuartetShell::i), nj = shape.size(QuartetShell::j);
  const int nk = shape.size(QuartetShell::k), nl = shape.size(QuartetShell::l);
  const auto size = [&](QuartetShell s) { return static_cast<std::size_t>(shape.size(s)); };
  // Component count of each block's first shell, which is the stride of its second shell, since
  // the first runs fastest within a gathered block. Index 0 serves even terms, index 1 odd ones.
  const std::array<std::size_t, 2> x_rows{size(k[0].x[0]), size(k[1].x[0])};
  const std::array<std::size_t, 2> y_rows{size(k[0].y[0]), size(k[1].y[0])};
  // Indexed by the value of QuartetShell, so the loops must keep the order i, j, k, l for `at` to
  // return the right component.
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
          // The second shell of each pair runs fastest in DI, the reverse of the density blocks.
          // With four p shells, a = 1, b = 2, c = 0, d = 1 give bra = 2 + 3 * 1 = 5 and ket = 1.
          // The bra layout then starts at column 3 * (5 + 9 * 1) = 42 and reads 42, 43, 44; the
          // ket layout starts at 5 + 9 * 3 * 1 = 32 and reads 32, 41, 50.
          const std::size_t bra = b + static_cast<std::size_t>(nj) * a;
          const std::size_t ket = d + static_cast<std::size_t>(nl) * c;
          const std::size_t bra_count = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
          // Column of direction 0; the others follow at `step` columns.
          const std::size_t column =
              k[0].layout == DerivativeLayout::bra ? 3 * (bra + bra_count * ket) : bra + bra_count * 3 * ket;
          const std::size_t step = k[0].layout == DerivativeLayout::bra ? 1 : bra_count;
          const double* __restrict d0 = di + N * column;
          const double* __restrict d1 = di + N * (column + step);
          const double* __restrict d2 = di + N * (column + 2 * step);
          std::array<const double*, terms> xe{}, ye{};
          for (std::size_t t = 0; t < terms; ++t) {
            const GradientKernelShape& kt = k[t % 2];
            // Each block column holds N quartets, so the component pair picks a column and n runs
            // contiguously inside it.
            xe[t] = blocks.x[t] + N * (at(kt.x[0]) + x_rows[t % 2] * at(kt.x[1]));
            ye[t] = blocks.y[t] + N * (at(kt.y[0]) + y_rows[t % 2] * at(kt.y[1]));
          }
          for (std::size_t n = 0; n < N; ++n) {
            // The weight does not depend on direction, so it is summed over the terms once and
            // then applied to x, y and z. `if constexpr` keeps the smaller bodies from indexing
            // terms they do not have.
            double w = xe[0][n] * ye[0][n];
            if constexpr (terms >= 2) w = xe[1][n] * ye[1][n] + w;
            if constexpr (terms == 4) w = xe[2][n] * ye[2][n] + xe[3][n] * ye[3][n] + w;
            gx[n] = w * d0[n] + gx[n];
            gy[n] = w * d1[n] + gy[n];
            gz[n] = w * d2[n] + gz[n];
          }
        }
}

using KernelBody = void (*)(const QuartetShape&, const double*, KernelBlocks, double*, double*, double*);

// Each kernel alone, and each with a second term of its own shells.
template <std::size_t terms, std::size_t... k>
constexpr std::array<KernelBody, sizeof...(k)> kernel_bodies(std::index_sequence<k...>) {
  return {&gradient_kernel<static_cast<GradientKernel>(k), static_cast<GradientKernel>(k), terms>...};
}
// Both tables are indexed by the numeric value of the kernel, so the enumerators must run from 0
// without gaps, in step with the size of `gradient_kernels`.
constexpr auto bodies = kernel_bodies<1>(std::make_index_sequence<gradient_kernels.size()>{});
constexpr auto twice_bodies = kernel_bodies<2>(std::make_index_sequence<gradient_kernels.size()>{});

// The kernel pairs that run in one pass: the two exchange terms of each centre, once or twice.
struct KernelPairBody {
  ExchangeKernelPair kernels;
  KernelBody body;
};
template <std::size_t terms, std::size_t... p>
constexpr std::array<KernelPairBody, sizeof...(p)> pair_bodies(std::index_sequence<p...>) {
  // Takes the pairs straight from `exchange_kernel_pairs`, so a pair added there gets its bodies
  // here; its two kernels must share a layout or the body does not compile.
  return {
      KernelPairBody{exchange_kernel_pairs[p],
                     &gradient_kernel<exchange_kernel_pairs[p][0], exchange_kernel_pairs[p][1], terms>}...};
}
constexpr auto paired_bodies = pair_bodies<2>(std::make_index_sequence<exchange_kernel_pairs.size()>{});
constexpr auto paired_twice_bodies = pair_bodies<4>(std::make_index_sequence<exchange_kernel_pairs.size()>{});

/// The body that runs `terms` in one walk, or none.
KernelBody body_of(std::span<const KernelTerm> terms) {
  const auto pair_body = [](std::span<const KernelPairBody> table, ExchangeKernelPair kernels) {
    // The match is ordered: a pair listed as {A, B} is not found as {B, A}, and the caller then
    // runs the two terms singly.
    const auto found = std::ranges::find(table, kernels, &KernelPairBody::kernels);
    return found == table.end() ? nullptr : found->body;
  };
  const auto kernel = [&](std::size_t t) { return terms[t].kernel; };
  switch (terms.size()) {
    case 1:
      return bodies[static_cast<std::size_t>(kernel(0))];
    case 2:
      if (kernel(0) == kernel(1)) return twice_bodies[static_cast<std::size_t>(kernel(0))];
      return pair_body(paired_bodies, {kernel(0), kernel(1)});
    case 4:
      // Four terms must come as A, B, A, B, because the body assigns kernels by the parity of the
      // term index. A, A, B, B would pair blocks with the wrong kernel, so it gets no body.
      if (kernel(2) != kernel(0) || kernel(3) != kernel(1)) return nullptr;
      return pair_body(paired_twice_bodies, {kernel(0), kernel(1)});
    default:
      return nullptr;
  }
}

// Stops on spans too short for the loop nest, which itself works on raw pointers and checks
// nothing. DI needs three values per integral, one for each direction.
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

// Clears whole columns, including rows beyond the current batch's quartets if g has them.
void ZEROT(BatchGradient g) {
  for (std::size_t x = 0; x < 3; ++x)
    for (double& value : g.column(x)) value = 0.0;
}

void contract_gradient(std::span<const KernelTerm> terms, const QuartetShape& shape,
                       std::span<const double> di, BatchGradient g) {
  // Leaves g as it is for an empty batch. A negative count must not get further, since the body
  // converts it to an unsigned loop bound.
  if (shape.quartets <= 0 || terms.empty()) return;
  if constexpr (bounds_checked)
    for (const KernelTerm& t : terms) check_blocks(t.kernel, shape, di, t.x, t.y, g);
  const KernelBody body = body_of(terms);
  if (body == nullptr) {
    // The recursion ends after one level, because a single term is looked up in `bodies` directly.
    // The sum is the same apart from rounding, at the cost of one walk over DI per term.
    for (const KernelTerm& t : terms) contract_gradient(std::span(&t, 1), shape, di, g);
    return;
  }
  KernelBlocks blocks{};
  for (std::size_t t = 0; t < terms.size(); ++t) {
    blocks.x[t] = terms[t].x.data();
    blocks.y[t] = terms[t].y.data();
  }
  body(shape, di.data(), blocks, g.column(0).data(), g.column(1).data(), g.column(2).data());
}

void contract_gradient(GradientKernel kernel, const QuartetShape& shape, std::span<const double> di,
                       std::span<const double> x, std::span<const double> y, BatchGradient g) {
  const KernelTerm term{kernel, x, y};
  contract_gradient(std::span(&term, 1), shape, di, g);
}

void contract_gradient(const ExchangeKernelPair& kernels, const QuartetShape& shape,
                       std::span<const double> di, std::array<std::span<const double>, 2> x,
                       std::array<std::span<const double>, 2> y, BatchGradient g) {
  // Blocks go with kernels by position: x[0] and y[0] belong to kernels[0], x[1] and y[1] to
  // kernels[1].
  const std::array<KernelTerm, 2> terms{{{kernels[0], x[0], y[0]}, {kernels[1], x[1], y[1]}}};
  contract_gradient(terms, shape, di, g);
}

// Adds f times each quartet's vector to the row of the atom that carries the shell's first
// function. Several quartets may name the same atom, so rows accumulate and the loop over n cannot
// be treated as independent writes.
void GOUT(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom, Gradient& part,
          ConstMatrixView g, double f) {
  for (std::size_t n = 0; n < g.rows(); ++n) {
    // `first` is 0-based while `function_atom` holds 1-based atoms: an entry of 3 goes to row 2.
    const int row = function_atom[static_cast<std::size_t>(first[n])] - 1;
    for (int x = 0; x < 3; ++x) part(row, x) = f * g(n, static_cast<std::size_t>(x)) + part(row, x);
  }
}

// As GOUT, but a quartet whose flag is 0 adds nothing; the flags are indexed by quartet, like the
// rows of g.
void GOUTK(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom,
           std::span<const std::int32_t> near_quartets, Gradient& part, ConstMatrixView g, double f) {
  for (std::size_t n = 0; n < g.rows(); ++n) {
    if (near_quartets[n] == 0) continue;
    const int row = function_atom[static_cast<std::size_t>(first[n])] - 1;
    for (int x = 0; x < 3; ++x) part(row, x) = f * g(n, static_cast<std::size_t>(x)) + part(row, x);
  }
}

}  // namespace torvex
