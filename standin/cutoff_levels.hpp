#pragma once

#include <array>
#include <string_view>

#include "standin/molecular_grid.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

// The cut-off sets that the package's set-up writes into a job: one set per accuracy level, each
// made for one grid quality, in force at every sequence step of its level. The job's level
// (zmatrix_state.iacura) is that of its grid. docs/pseudospectral-grid.md lists the values with
// the accuracy each level reaches.

/// One accuracy level: what it is for, the grid it is made for, and its cut-off set.
struct CutoffLevel {
  std::string_view purpose;
  GridQuality grid;
  int jcor = 0, kcor = 0;         // the analytic corrections of the set
  double pair_cutoff = 0;         // "Aij.......": primitive pairs of the potential integrals
  double potential_cutoff = 0;    // "fnucut....": the far cut-off of the potential integrals
  double fit_weight_cutoff = 0;   // "gmax......": fit sets whose damped weights stay below
  double primitive_cutoff = 0;    // "setf cut..": primitives of the basis values at the points
  double product_cutoff = 0;      // "qdrat", "qjrat", "rdat/qdat", "qex/rexat": the grid products
  double density_cutoff = 0;      // "D matrix..": density elements kept
  double near_ratio = 0;          // "ab dist k.": near when 2.86 R / (r_i + r_j) is below it
  double bc_pair_1 = 0;           // overlap class of the corrected one-atom against two-atom pairs
  double bc_pair_2 = 0;           // the same where a block has high angular momentum
  double contraction_cutoff = 0;  // "cucon.....": the exact integrals' contracted pairs
  double pair_skip = 0;           // an atom pair whose block overlaps all stay at or below it leaves the
                                  // grid build (rcut_table.pair_skip_flags)
};

/// The levels by accuracy level number (iacura 1, 2, 3): medium (the default), coarse, fine.
const std::array<CutoffLevel, 3>& cutoff_levels();

/// The accuracy level of a grid quality (1-based).
int accuracy_level(GridQuality quality);

/// Writes the sets of every level (set s is level s; levels 4 to 6 have none), the level table and
/// the set integers; the job's own cut-offs (non-zero keycut_settings before the call) replace the
/// values of every set. The level of `quality` is put in force: iacura, and its set copied into
/// keycut_settings. The near-pair rule is the ratio mode over the atoms' Bragg-Slater radii
/// (geometry_extras.atom_radii, bohr) with every element in radius class 1 (radius 1.43). The
/// atom pairs whose every block overlap estimate (the pair screening's, PSDOLAP) is at or below
/// the level's pair_skip are flagged in rcut_table.pair_skip_flags. The job's basis and constant
/// tables must be in place.
void store_cutoff_sets(JobState& job, GridQuality quality);

/// The set of the job's level at the J/K build's sequence step 5 (level_table(iacura, 5)), where
/// a caller changes the set a build will take.
std::size_t cutoff_set_in_force(const JobState& job);

}  // namespace torvex::standin
