#pragma once

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

/// The analytic near-field part of a build: the exact J and K of the density over the quartets
/// that the correction levels take from the grid (GridCorrectionSets), added in full form to J and
/// K (nbf x nbf). The grid part leaves its own share of those quartets out.
class NearFieldCorrections {
 public:
  virtual ~NearFieldCorrections() = default;
  virtual void add(const JobState& job, const JkLevels& levels, ConstMatrixView density, MatrixView coulomb,
                   MatrixView exchange) = 0;
};

/// The Q columns of the grid type's Q mode (grid_block_lists.q_mode, the last decimal digit):
/// 2 the weighted basis values, 1 the Q matrices of the grid Q file, 0 the fit on the fly from the
/// file's fit sets (fatal before any build when the job has none: the grid part would be zero).
/// A mode without a Q step ends the run. The file forms give the Q of the blocks of `shells`, so
/// that a build with the derivative blocks finds theirs.
std::unique_ptr<QSource> grid_q_source(JobState& job, int grid_type, ShellSet shells = ShellSet::basis);

/// The correction levels of a build and the grid type it runs on: the cut-off set's when
/// int_options(161) is positive, else (1, 1); a fully analytic job keeps its (5, 2).
struct BuildLevels {
  JkLevels levels;
  int grid_type = 0;
};
BuildLevels build_levels(JobState& job);
/// build_levels for the builds that have no Coulomb level 2 (" jcor=2 disabled, sorry ").
BuildLevels usable_build_levels(JobState& job);

/// The quartets that the levels give to the analytic integrals, as the analytic corrections count
/// them: near pairs by SPREAD, high angular momentum by TOSSER, the thresholds "bc pair 1." and
/// "bc pair 2."; the overlap estimates of the pair screening file (unit 87) when it is open, as
/// the analytic side reads them, else every pair counts as large on both sides.
GridCorrectionSets correction_sets(const JobState& job, const JkLevels& levels);

/// The screens of the grid products from the cut-off set loaded last (keycut_settings 15 to 18).
GridScreening grid_screening(const JobState& job);

/// JKMAKE: the grid part of the J and K of every slot over all blocks of the grid of `grid_type`
/// (unit 40 + g, `grid_catalog` blocks) and their symmetry images, in half form, with the share of
/// the quartets that `levels` correct left out; into the atom rows of `rows` when given.
void JKMAKE(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const JkLevels& levels = {},
            AtomRowFile* rows = nullptr);

/// A J or K element between functions i and j of different block set numbers halved, so that
/// the completion of the half form (complete_half_form) restores a symmetric matrix.
void halve_across_block_sets(MatrixView a, std::span<const int> function_block_set);
/// DIVBY2: the strips 1001 .. 1000 + 2 nham brought into the half form of the grid part: halved
/// across block sets when `levels` correct any quartet, else set to zero.
void DIVBY2(JobState& job, const JkLevels& levels);
/// ZRUNDRY: pours the grid part into the strip of every Hamiltonian ih at label base + 2 ih + m - 2
/// (m 1 J, 2 K), adding to what the strip holds: from the atom rows of `rows` (RUNDRY), or when
/// there are none from `grid` (nbf x nbf).
void ZRUNDRY(JobState& job, AtomRowFile* rows, ConstMatrixView grid, int m);
/// JKDRIVEGR: J and K of the density d into strips 1001 and 1002: the exact part over the
/// corrected quartets, DIVBY2, the grid part (JKMAKE, unless zero_integrals_mode is 1) poured by
/// ZRUNDRY, then the completion of the half form (SYMFOCK(0)) and the symmetry fold (SYMFOCK(1)).
/// A fully analytic job (jk_mode.fully_analytic 1) has no grid part, and no half form unless
/// job_flags.dft is set.
void JKDRIVEGR(JobState& job, const ScfSymmetry& scf, const BuildLevels& chosen, ConstMatrixView d,
               NearFieldCorrections* corrections);

/// JKMAKE0: J and K of the symmetric nbf x nbf density D, returned and left in strips 1001 and
/// 1002 (no factor 2, no occupation): J_mn = sum (mn|ls) D_ls, K_kl = sum (km|ln) D_mn, the grid part by
/// JKMAKE and, for correction levels above 0, the exact part over the corrected quartets by `corrections`
/// (the analytic driver's when none is given). The pair screening file (unit 87, PSDOLAP) is written
/// first, and both sides take their overlap classes from it. D is kept under strips 5 and 7. With nham
/// nbf at least jk_density_switches.disk_mode_limit the grid part collects in the per-atom rows of unit
/// 80: the density rows in records 1 .. natom, then J and K (AtomRowFile). It sets the job's Hamiltonian
/// count to 1, its derivative flag to 0 and both J/K print switches to 1 first.
CoulombExchange JKMAKE0(JobState& job, ConstMatrixView density, NearFieldCorrections* corrections = nullptr);

/// The two-electron gradient at fixed densities A and B (nbf x nbf, symmetric): coulomb = d/dR sum
/// A_ab B_cd 2 (ab|cd) and exchange = -d/dR sum A_ab B_cd (ac|bd). The grid part comes from JKMAKE in
/// derivative mode with the weights 4A (J rows) and -2A (K rows) against the density B, then with
/// the roles exchanged; points and weights are not differentiated. The job must hold its
/// derivative basis; the pair screening file is written first, as for JKMAKE0. At levels above (0, 0) the
/// grid leaves out its share of the corrected quartets and `corrections` adds their exact derivative (the
/// analytic driver's analytic_correction_gradient when none is given): the result is the whole gradient.
struct GridGradientTerms {
  Gradient coulomb, exchange;
};
class NearFieldGradient {
 public:
  virtual ~NearFieldGradient() = default;
  /// Adds the exact derivative of the quartets that `levels` correct to both terms.
  virtual void add(const JobState& job, const JkLevels& levels, ConstMatrixView a, ConstMatrixView b,
                   GridGradientTerms& terms) = 0;
};
GridGradientTerms grid_jk_gradient(JobState& job, ConstMatrixView a, ConstMatrixView b,
                                   NearFieldGradient* corrections = nullptr);

}  // namespace torvex
