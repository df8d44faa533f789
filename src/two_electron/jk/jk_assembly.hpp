#pragma once

#include <cstdint>
#include <span>

#include "two_electron/jk/pair_gather.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

/// The gathers and scatters an integral class uses, by where its pairs' elements live.
struct JkRoutes {
  PairGather coulomb_ket = PairGather::strip_or_atom;  // D over (k, l) for MARCHIJ
  PairGather coulomb_bra = PairGather::strip_or_atom;  // D over (i, j) for MARCHKL
  PairGather exchange = PairGather::strip_or_atom;     // the four K pairs
  PairScatter coulomb_bra_out = PairScatter::strip_or_atom;
  PairScatter coulomb_ket_out = PairScatter::strip_or_atom;
  PairScatter exchange_out = PairScatter::strip_or_atom;
};

/// The two pair blocks a contraction needs, each at least N x 225 words; their contents are
/// undefined afterwards.
struct PairScratch {
  std::span<double> density;
  std::span<double> result;
};

/// The contraction of one batch for one request (SEMBLE). A Coulomb request with `coulomb` on:
///   J(i, j) += 2 sum_{kl} (ij|kl) D(k, l),  J(k, l) += 2 sum_{ij} (ij|kl) D(i, j);
/// an exchange request with `exchange` on:
///   K(j, l) += sum (ij|kl) D(i, k),  K(i, k) += sum D(j, l),  K(j, k) += sum D(i, l),  K(i, l) += sum D(j,
///   k).
/// Any other combination adds nothing. `exchange_near` (when not empty) limits the exchange
/// scatter to the quartets whose flag is 1.
void SEMBLE(const IntegralBatch& batch, JkKind kind, bool coulomb, bool exchange, const JkRoutes& routes,
            const StripLayout& layout, const JkDensities& densities, const JkResultSlab& results,
            std::span<const std::int32_t> exchange_near, const PairScratch& scratch);

}  // namespace torvex
