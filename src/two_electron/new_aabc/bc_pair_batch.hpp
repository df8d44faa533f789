#pragma once

// The bc-pair batch driver of the new (aa|bc) path (PROCBCN): for one batch of bc shell pairs of
// one pair type and contraction degree, the pair data, densities and scale factors once, then every
// atom a of every kind sorted into cells and each cell's sub-list handed to the per-atom step.

#include <cstdint>
#include <span>

#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/new_aabc/per_atom_step.hpp"
#include "two_electron/new_aabc/route_choice.hpp"

namespace torvex {

/// What the batch driver reads besides the batch.
struct NewAabcInput {
  const BcPairSource& source;
  const AtomPairLists& lists;
  JkLevels levels;
  const NearPairFlags& near;             // 1-based atoms
  std::span<const int> element_numbers;  // per atom
  ConstMatrixView density;               // the density's columns first_column ..
  int first_column = 0;
  std::span<const double> aa_densities;  // ZTRNSFMAA
  bool fully_analytic = false;
  int cell_entry_cap = 0;         // int_options 345: cells of fewer entries (0: 128)
  bool every_pair_exact = false;  // int_options 450 = 450
  std::int64_t trunk_words = 3'000'000;
  const BoysTable& boys;
  RouteChooser chooser = DECISOR;
  bool derivative = false;  // the derivative builders in place of the energy ones
  ComponentNorms norms{};
  /// Derivatives in both orders: the Coulomb request's columns and rho, which the exchanged role
  /// contracts in the reference's place; empty in one order.
  ConstMatrixView exchanged_density = {};
  std::span<const double> exchanged_aa_densities = {};
};

/// The batch: pairs of one-l blocks (b's l at least c's), all of `degree` significant primitive
/// pairs. Returns the per-atom reports of its sub-lists in order.
std::vector<PerAtomReport> PROCBCN(const NewAabcInput& input, std::span<const KetPair> batch, int degree,
                                   TrunkArena& arena, const CoulombConsumer& consumer);

}  // namespace torvex
