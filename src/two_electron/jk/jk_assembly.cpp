/*
 * Turns one integral batch into J or K contributions for one request by repeating a gather,
 * contract and scatter cycle. Each cycle reads a density pair block into scratch, contracts it
 * with the integrals and adds the result block to the request's slab. All cycles share the same
 * two scratch blocks, so they must run one after another.
 */
#include "two_electron/jk/jk_assembly.hpp"

#include <algorithm>

#include "two_electron/jk/contraction_kernels.hpp"

namespace torvex {

namespace {

PairColumns pair_of(const IntegralBatch& batch, QuartetShell x, QuartetShell y) {
  return {batch.shape.quartets, batch.shape.size(x), batch.shape.size(y), batch.first_of(x),
          batch.first_of(y)};
}

}  // namespace

void SEMBLE(const IntegralBatch& batch, JkKind kind, bool coulomb, bool exchange, const JkRoutes& routes,
            const StripLayout& layout, const JkDensities& densities, const JkResultSlab& results,
            std::span<const std::int32_t> exchange_near, const PairScratch& scratch) {
  const QuartetShape& q = batch.shape;
  // march leaves its result block untouched for an empty batch, so without this return the scatter
  // would pass on stale scratch values.
  if (q.quartets <= 0 || *std::min_element(q.sizes.begin(), q.sizes.end()) <= 0) return;
  // Gather the density pair (u, v), contract, scatter the result pair (x, y).
  auto step = [&](Contraction c, PairGather gather, PairScatter scatter, std::span<const std::int32_t> near) {
    const ContractionRoles& role = roles_of(c);
    gather_pair(gather, layout, densities, pair_of(batch, role.density_first, role.density_second),
                scratch.density);
    // The result block is overwritten here, so it needs no clearing between steps.
    march(c, q, batch.integrals, scratch.density, scratch.result);
    scatter_pair(scatter, layout, results, pair_of(batch, role.result_first, role.result_second),
                 scratch.result, near);
  };
  if (kind == JkKind::coulomb && coulomb) {
    step(Contraction::ij, routes.coulomb_ket, routes.coulomb_bra_out, {});
    step(Contraction::kl, routes.coulomb_bra, routes.coulomb_ket_out, {});
  } else if (kind == JkKind::exchange && exchange) {
    for (Contraction c : {Contraction::jl, Contraction::ik, Contraction::jk, Contraction::il})
      step(c, routes.exchange, routes.exchange_out, exchange_near);
  }
}

}  // namespace torvex
