#pragma once

// The class driver of the new (aa|bc) path (AABCN). It walks the bc shell pairs of the current
// column strip as the old driver does, but in two passes: the first over shells that are not sp
// shells, the second over the pairs with at least one sp shell, each sp shell represented by its s
// part. A pair's significant primitive pairs (its contraction degree) pick its batch; a batch is
// counted in units, one per pair and one more for every p part that the expansion adds, so that
// the expanded batch never exceeds 128 one-l pairs. Each batch is expanded (SORTBC) and handed to
// the batch driver category by category.

#include <cstdint>
#include <span>
#include <vector>

#include "two_electron/new_aabc/bc_pair_batch.hpp"

namespace torvex {

/// What the new path reads besides the class input that it shares with the old driver.
struct AabcnSettings {
  ConstMatrixView density;  // the strip's density columns first_column ..
  int first_column = 0;
  std::span<const double> aa_densities;  // ZTRNSFMAA of the atom blocks
  const BoysTable& boys;
  const BoysCutoffs& tcut;        // the classical radii's cut-offs
  bool every_pair_exact = false;  // int_options 450 = 450
  int cell_entry_cap = 0;         // int_options 345: cells of fewer entries (0: 128)
  std::int64_t trunk_words = 3'000'000;
  RouteChooser chooser = DECISOR;
  bool derivative = false;  // the derivative builders, their batches to the consumer's gradient
  ComponentNorms norms{};
  /// Derivatives in both orders: the Coulomb request's columns and rho (ZTRNSFMAA), which the
  /// exchanged role contracts in the reference's place; empty in one order.
  ConstMatrixView exchanged_density = {};
  std::span<const double> exchanged_aa_densities = {};
};

/// The units one pair takes in a batch: 1, and in the second pass 1 for an sp shell on b, 1 for one
/// on c and 1 more when both are (an sp x sp pair expands into up to four one-l pairs).
int bc_batch_units(bool second_pass, bool sp_b, bool sp_c);

/// A batch as the class driver hands it on: the angular momenta of its class's b and c shells, the
/// degree and the pairs (sp shells by their s part).
struct AabcnBatch {
  int lb = 0, lc = 0;
  int degree = 0;
  std::span<const KetPair> pairs;
};
using AabcnBatchSink = std::function<void(const AabcnBatch& batch)>;

/// The pair selection and batching of both passes, every batch handed to `sink` (full batches at
/// once, the rest after their class in ascending degree). A degree above 169 ends the run ("Hey !
/// Ncon > npcn!").
void collect_bc_batches(const AabcClassInput& input, const BcPairSource& source, const AabcnBatchSink& sink);

/// The class (AABCN): every batch expanded into its categories, each through PROCBCN.
void AABCN(const AabcClassInput& input, const AabcnSettings& settings, TrunkArena& arena,
           const CoulombConsumer& consumer);

}  // namespace torvex
