#pragma once

#include <functional>

#include "integrals/potential/point_set_driver.hpp"
#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "runtime/timer.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// What the potential integrals keep for the rest of a program once the core-Hamiltonian driver
/// has set them up: the Boys table, the frame of the two-centre pairs, the far-range cut of the
/// Boys function (-ln fnucut) and the two CPU-time words of the point-set integrals.
struct PotentialProgramState {
  BoysTable boys;
  PotentialFrame frame = PotentialFrame::molecular;
  double boys_far_cut = 0.0;
  TimePair cpu;
};

/// The services of the core-Hamiltonian step that live above this library: the symmetry fold of
/// a stored matrix (read, folded, written back), the print of a stored matrix by atom pairs, and
/// the diatomic-frame path of the two-centre pairs.
struct CoreHamiltonianServices {
  std::function<void(JobState&, MatrixView)> fold;        // FOLDMAT(-1, 0, a)
  std::function<void(JobState&, int label)> fold_stored;  // FOLDMAT(label, 0, a)
  std::function<void(JobState&, const char* title, int label)>
      print_stored;  // OUTDCN(title, 1, label, nbf, a)
  DiatomicFramePairs* diatomic = nullptr;
};

/// DRIVENA: H0 = T - sum_nuclei Z <a|1/|r - R||b> - sum_charges q <a|1/|r - C||b> under strip
/// label 17, from T under 17. With the keep flag (and no solvation cycle) T + V_nuc also goes to
/// label 16; in a solvation cycle the nuclei are skipped and H0 is label 16 plus the charges. The
/// nuclei take the symmetry shortcut when the point group (code 8) is complete. Only the basis
/// blocks are computed, so "nai ints" of (largest functions on one atom)^2 columns always fits.
PotentialProgramState DRIVENA(JobState& job, const CoreHamiltonianServices& services);

/// The potential settings of the job for a program state and work sizes.
PotentialSettings potential_settings(const JobState& job, const PotentialProgramState& state,
                                     const PotentialWorkSizes& sizes);

}  // namespace torvex
