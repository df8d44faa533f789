#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/job_state.hpp"
#include "two_electron/jk/jk_assembly.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/tables/corrected_quartets.hpp"
#include "two_electron/tables/driver_state.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/near_pairs.hpp"

namespace torvex {

/// Cartesian components of the first and second shell of a pair type (GETN1234).
struct PairSizes {
  int first = 1;
  int second = 1;
};
PairSizes GETN1234(int pair_type);

/// The shape of a batch of N quartets of the two pair types.
QuartetShape quartet_shape(int quartets, int bra_type, int ket_type);

/// Per quartet, 1 when its two atoms form a near pair (CRAPOLA): the atom of shell i and the first
/// other atom among the shells j, k, l. A quartet on one atom ends the run.
void CRAPOLA(const IntegralBatch& batch, std::span<const std::int32_t> function_atom,
             const NearPairFlags& near, std::span<std::int32_t> flags);

/// The integral classes that hand their batches to a J/K consumer.
enum class JkConsumer : int {
  aaaa = 0,       // AAAAFOK: all four shells on one atom
  aabb,           // AABBFOK: (i, j) on atom a, (k, l) on atom b
  aabc,           // AABCFOK: (i, j) on a, k on b, l on c, l's column in the strip
  aabc_exchange,  // AABCKFOK: the same class, exchange requests only
  abab,           // ABABFOK: pairs on two atoms (the abab and abcd classes)
};

/// What every J/K consumer reads besides the batch: the requests and levels of the build, where the
/// current strip pass keeps densities and results, and the switches of statistics and dumps.
struct DerivativeScratch;  // two_electron/gradient/derivative_assembly.hpp

struct JkBuildContext {
  std::span<const JkRequest> requests;
  JkLevels levels;
  bool fully_analytic = false;
  bool both_orders = false;  // derivative mode: each term also with the reference and request exchanged
  StripLayout layout;
  JkDensities densities;            // its orbital numbers are set per request
  std::span<double> strip_results;  // (nbf, strip width) per request, one after another
  std::size_t strip_rows = 0, strip_columns = 0;
  std::span<double> atom_block_results;       // (m, m, natom) per request, one after another
  const NearPairFlags* near_pairs = nullptr;  // read by the aabb class
  std::span<const double> gvb_weights;        // weights of the aaaa class; empty: none
  bool statistics = false;                    // print level 99 >= 2
  std::array<bool, 4> dumps{};                // print levels 180..183 >= 2: aaaa, aabb, aabc, abab
  ClassSquareSums* square_sums = nullptr;
  PairScratch scratch;
  /// The derivative classes' scratch, owned by the derivative walk that sets it; without it each
  /// contraction call keeps its own.
  DerivativeScratch* derivative_scratch = nullptr;

  JkResultSlab slab(std::size_t request) const;
};

/// Where the current strip pass of the driver keeps its elements: the strip of `state`, the atom of
/// every function, the job's atom function offsets and its atom block dimension.
StripLayout strip_layout_of(const AteiDriverState& state, const JobState& job);

/// Sets the switches the job decides: statistics (print level 99 >= 2), the four dumps (print
/// levels 180..183 >= 2), the fully-analytic flag and the GVB weights (when gvb_weight_switch > 0).
void set_job_switches(const JobState& job, JkBuildContext& context);

/// Whether the class statistics or the integral dump of `consumer` are on: both count and print
/// batches by the pair types of their s, p and d shells, so an sp shell must reach them by parts.
bool counts_batches(JkConsumer consumer, const JkBuildContext& context);

/// Adds one batch to every J and K the requests ask for, as the class's rules say; `aabc_code` (1
/// exchange only, 2 Coulomb only, 3 both) is read by the aabc classes. `integrals` is the batch's
/// own storage: the aaaa class weights it in place when GVB weights are given.
void consume_batch(JkConsumer consumer, const IntegralBatch& batch, std::span<double> integrals,
                   int aabc_code, JkBuildContext& context);

// The consumers by the names the class builders know them by: each is consume_batch with the
// rules of its class.
void AAAAFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context);
void AABBFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context);
void ABABFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context);
/// The aabc class (both kinds of request) and its exchange-only form, for the batch's own index
/// columns.
void AABCFOK2(const IntegralBatch& batch, std::span<double> integrals, int aabc_code,
              JkBuildContext& context);
void AABCKFOK2(const IntegralBatch& batch, std::span<double> integrals, int aabc_code,
               JkBuildContext& context);
/// The same for first functions held as one array IQ(N, 4), column s (N words from s N on) the
/// first functions of shell s = i, j, k, l; the four columns become the batch's (its own are not
/// read) and go on to AABCFOK2 and AABCKFOK2.
void AABCFOK(const IntegralBatch& batch, std::span<const std::int32_t> index_columns,
             std::span<double> integrals, int aabc_code, JkBuildContext& context);
void AABCKFOK(const IntegralBatch& batch, std::span<const std::int32_t> index_columns,
              std::span<double> integrals, int aabc_code, JkBuildContext& context);

}  // namespace torvex
