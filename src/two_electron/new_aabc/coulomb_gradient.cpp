#include "two_electron/new_aabc/coulomb_gradient.hpp"

#include <algorithm>
#include <array>

#include "runtime/fatal.hpp"
#include "two_electron/gradient/gradient_kernels.hpp"
#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {
constexpr std::size_t largest_pair_components = 36;  // a dd pair
}  // namespace

void JASSGRAD(std::size_t mb, std::size_t mc, std::span<const double> D, std::span<const double> DI,
              MatrixView G) {
  const std::size_t N = G.rows();
  for (std::size_t k = 0; k < mb; ++k)
    for (std::size_t j = 0; j < mc; ++j) {
      const double* __restrict d = D.data() + N * (j + mc * k);
      for (std::size_t x = 0; x < 3; ++x) {
        const double* __restrict di = DI.data() + N * (x + 3 * (j + mc * k));
        double* __restrict g = G.column(x).data();
        for (std::size_t n = 0; n < N; ++n) g[n] += d[n] * di[n];
      }
    }
}

namespace {

/// The batch contracted with one matrix (its strip and atom blocks) and added at the atoms.
void contract_with(const CoulombDerivativeBatch& batch, const JkBuildContext& context,
                   const JkDensities& matrix, Gradient& target) {
  const auto [la, lb] = pair_angular[static_cast<std::size_t>(batch.pair_type)];
  const auto mb = static_cast<std::size_t>(cartesian_count(la)),
             mc = static_cast<std::size_t>(cartesian_count(lb));
  const auto N = static_cast<std::size_t>(batch.rows);
  // The gathered density has room for dd pairs, as the derivative assembly makes no larger ones.
  if (mb * mc > largest_pair_components)
    fatal(" shells beyond d in the derivative integrals: pair type ", batch.pair_type);
  // The call's scratch for up to 128 entries of dd pairs; the used words are set below.
  std::array<double, std::size_t{max_bc_batch} * largest_pair_components> density;
  std::array<double, std::size_t{max_bc_batch} * 3> gradient;
  const std::span<double> D(density.data(), N * mc * mb);
  const MatrixView G(gradient.data(), N, 3);
  // Rows from the second shell, columns from the first: D(n, j, k).
  std::ranges::fill(D, 0.0);
  gather_pair(
      PairGather::strip_or_atom, context.layout, matrix,
      {batch.rows, static_cast<int>(mc), static_cast<int>(mb), batch.first_of_second, batch.first_of_first},
      D);
  ZEROT(G);
  JASSGRAD(mb, mc, D, batch.integrals, G);
  GOUTN(batch.which == 1 ? batch.first_of_first : batch.first_of_second, context.layout.function_atom, G,
        target);
}

}  // namespace

void GRASSEMN(const CoulombDerivativeBatch& batch, const JkBuildContext& context, std::size_t request,
              Gradient& target) {
  const JkResultSlab slab = context.slab(request);
  JkDensities matrix;
  matrix.strip = slab.strip;
  matrix.atom_blocks = slab.atom_blocks;
  contract_with(batch, context, matrix, target);
}

void GOUTN(std::span<const std::int32_t> first, std::span<const std::int32_t> function_atom,
           ConstMatrixView G, Gradient& target) {
  GOUT(first, function_atom, target, G, 1.0);
}

void GRAABCNZ(const CoulombDerivativeBatch& batch, int part, const JkBuildContext& context,
              GradientParts& parts) {
  if (batch.rows > max_bc_batch) fatal(" batch too big graabc: ", batch.rows);
  if (!context.fully_analytic && part <= 1) return;
  Gradient& target = parts[GradientParts::class_part(1, false)];
  if (batch.exchanged) {
    contract_with(batch, context, context.densities, target);
    return;
  }
  for (std::size_t r = 0; r < context.requests.size(); ++r)
    if (context.requests[r].kind == JkKind::coulomb) GRASSEMN(batch, context, r, target);
}

}  // namespace torvex
