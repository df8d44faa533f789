#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pseudospectral/far_field/atom_pair_moments.hpp"
#include "state/job_state.hpp"
#include "two_electron/setup/density_vectors.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

/// The density of one atom pair as the pass reads it: the stored blocks and their maxima.
struct FarFieldPairDensity {
  PairDensity density;
  BlockDensityMax maxima;
};

/// What the atom-pair pass reads besides the settings. Atoms are 1-based in the callbacks.
struct FarFieldPassInput {
  std::span<const AtomShells> atoms;  // atom a at [a - 1], with its blocks' grid classes
  int current_class = -1;             // pairs of two blocks of this grid class take no part; -1: none
  std::function<bool(int i, int j)> excluded;                // rcut_table.pair_skip_flags(i, j) = 1
  std::function<FarFieldPairDensity(int i, int j)> density;  // RDDENV and DENMAX, or the open-shell forms
  /// The Coulomb correction (jcor > 1): class 2 for the block pairs (atoms i, j and blocks si, sj,
  /// 1-based) whose overlap estimate reaches "bc pair 1.", so that the far share of the corrected
  /// quartets stays apart; class 1 for every pair when there is none. Radii of at least 5 bohr
  /// for the corrected atom pairs.
  std::function<bool(int i, int si, int j, int sj)> large_overlap;
  std::function<bool(int i, int j)> corrected;
};

/// The result of one pass: the shell pairs of the canonical order, the total number of list
/// entries and the longest list.
struct FarFieldPassResult {
  CutoffLayout layout;
  int entries = 0;
  int longest = 0;
};

/// ATPAIR: for every atom pair i >= j not excluded, every block pair that takes part (one atom,
/// or kept by PREPREF; not both blocks of the current class; at most 6 functions each): its
/// moments into density `density`'s slice of `moments` and its group on unit 85 (rewound first).
FarFieldPassResult ATPAIR(const FarFieldPassInput& input, const FarFieldPassSettings& settings,
                          const MultipoleTerms& terms, const std::array<double, 6>& gamma_half,
                          FarFieldMoments& moments, int density);

/// What the set-up keeps between the densities: the options, the term tables, the moments, the
/// one-centre degree limits and the cut-off lists.
struct FarFieldSetup {
  FarFieldPassSettings settings;
  double term_threshold = 9.999999717180685e-10;
  MultipoleTerms terms;
  std::array<double, 6> gamma_half{};
  std::vector<int> one_centre_degree;  // maxdeg per atom
  FarFieldMoments moments;
  FarFieldPassResult pass;
  std::optional<CutoffLists> lists;  // in memory when they are small
  std::optional<DirectCutoffs> direct;
};

/// The set-up of the first density: options (int_options 88 and 466, real_options 88 and 89),
/// the terms (order 7 or more ends the run with "Nmtot too large"), Gamma(n + 1/2)/2 from
/// boys_far_factor, maxdeg from each atom's highest l + 1 (1 -> 1, 2 -> 2, 3 or more -> 4), and
/// zeroed moments for `classes` classes and each of `densities` densities (at least 1). With `iupdat` 0
/// (whole densities) the cut-off radii weigh each primitive pair by its block's density maximum; an update
/// (iupdat 1) is not weighed.
FarFieldSetup far_field_setup(const JobState& job, int classes, int iupdat, int densities);

/// SETMPCEN: the expansion centres, one per atom at its position.
std::vector<std::array<double, 3>> SETMPCEN(std::span<const AtomShells> atoms);

/// MPLSET for density `density` (1, 2, ...): the pass, the cumulative bins and, after density 1,
/// the cut-off lists: in memory when the list mode is 0 and 2 ntot + 2 natom^2 maxsh^2 <= 1,250,000;
/// copied to unit 86 when the list mode is 1; else left on unit 85.
void MPLSET(FarFieldSetup& setup, const FarFieldPassInput& input, int density, int list_mode);

}  // namespace torvex
