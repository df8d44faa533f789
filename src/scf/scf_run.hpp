#pragma once

#include <cstdint>
#include <vector>

#include "orthogonal_basis/orbital_types.hpp"
#include "state/fixed_table.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

// The words of an SCF run that live only while the SCF program runs: they are not in the job
// state file. The iteration driver owns one ScfRun and hands it to every SCF routine beside the
// job; the closed-shell and the GVB steps share it (they never run in the same iteration).

/// Order of the DIIS matrix B with its border row and column, so at most 49 stored vectors.
inline constexpr int diis_order = 50;

/// The words of the current iteration.
struct IterationWords {
  double extra_shift = 0;        // a further shift; only 0.0 lets a failed DIIS restart the history
  double current_error = 0;      // largest |element| of the latest error matrix (set by PULAY)
  std::int32_t diis_in_use = 0;  // 1 after an extrapolation: the density averaging is skipped
  std::int32_t diis_hold = 0;    // 1: EIGSOL does not extrapolate (the iteration driver sets it)
};

/// The DIIS subspace: B(i, m) = 8 e_i . e_m over the packed error matrices of slots i and m, for
/// i, m <= count; DIINIT leaves 1.0 off the diagonal and 0.0 on it, so row and column count + 1
/// border the stored block.
struct DiisSubspace {
  FixedTable<double, diis_order, diis_order> B{};
  double threshold = 0;            // DIIS starts once the error is at most this
  std::int32_t count = 0;          // stored vectors, 0..nmax
  std::int32_t rotation_mode = 0;  // the GVB DIIS's rotation mode
};

/// The bookkeeping of the DIIS slots and the update histories.
struct DiisHistory {
  FixedTable<double, diis_order> slot_energy{};
  FixedTable<std::int32_t, diis_order> slot_iteration{};
  std::int32_t previous_status = 0;         // status of the previous robust DIIS call
  std::int32_t key_selection = 0;           // igflag: < 0 error norms as key, > 0 the no-extrapolation test
  std::int32_t cutoff_set = 0;              // the cut-off set shown in the iteration table
  std::int32_t second_history_state = 0;    // 3 starts the second J/K history
  std::int32_t second_history_started = 0;  // 1 once it has started
  std::int32_t fock_accumulation = 0;       // 1: the Fock-type matrices accumulate over steps
  std::vector<double> error_by_iteration;   // h(k), the DIIS error of iteration k

  /// h(k); 0 for an iteration that recorded none.
  double error_of_iteration(int k) const {
    return k >= 0 && static_cast<std::size_t>(k) < error_by_iteration.size()
               ? error_by_iteration[static_cast<std::size_t>(k)]
               : 0.0;
  }
  void record_error(int k, double error) {
    if (k < 0) return;
    if (static_cast<std::size_t>(k) >= error_by_iteration.size())
      error_by_iteration.resize(static_cast<std::size_t>(k) + 1, 0.0);
    error_by_iteration[static_cast<std::size_t>(k)] = error;
  }
};

/// Everything of one SCF run beside the job state.
struct ScfRun {
  JkLevels jk_levels;  // jcor, kcor, iupdat of the latest cut-off set-up (CUTLERY), kept by the driver
  IterationWords iteration;
  DiisSubspace diis;
  DiisHistory history;
  std::int32_t comparison_operands = 0;  // 1, 10, 100 for each J-AO, K-AO, F-CO block read
  SymmetryPopulation populations;        // the reference counts of the symmetry populations
};

}  // namespace torvex
