#pragma once

#include <functional>
#include <memory>

#include "gradient/gradient_array.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/setup/block_classes.hpp"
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
/// int_options(161) is positive, else (1, 1); a fully analytic job keeps its (5, 2), unless
/// `fully_analytic` says the build takes the grid part whatever the job's flag.
struct BuildLevels {
  JkLevels levels;
  int grid_type = 0;
};
BuildLevels build_levels(JobState& job);
BuildLevels build_levels(JobState& job, bool fully_analytic);
/// build_levels for the builds that have no Coulomb level 2 (" jcor=2 disabled, sorry ").
BuildLevels usable_build_levels(JobState& job);
BuildLevels usable_build_levels(JobState& job, bool fully_analytic);

/// The quartets that the levels give to the analytic integrals, as the analytic corrections count
/// them: near pairs by SPREAD, high angular momentum by TOSSER, the thresholds "bc pair 1." and
/// "bc pair 2."; the overlap estimates of the pair screening file (unit 87) when it is open, as
/// the analytic side reads them, else every pair counts as large on both sides.
GridCorrectionSets correction_sets(const JobState& job, const JkLevels& levels);

/// The screens of the grid products from the cut-off set loaded last (keycut_settings 15 to 18).
GridScreening grid_screening(const JobState& job);

/// The grid build of one grid type set up from the job as JKMAKE runs it: the grid block file
/// (unit 40 + g) opened and rewound, the Q source of the grid type's Q mode, the potential
/// integrals at the points, the grid basis and its block layout (the derivative blocks too with
/// ShellSet::basis_and_derivatives), the correction sets of `levels`, the screens, the block sums
/// and the open-shell rows; then the blocks of the file one at a time with their symmetry images.
/// Ends the run on a grid type or grid number outside 1..10 or a class count other than 1 or 2.
class JobGridBuild {
 public:
  /// `classes` (KLASSET's) gives the class word the build runs its passes over.
  JobGridBuild(JobState& job, int grid_type, ShellSet shells, int densities, const JkLevels& levels,
               const GridScreening& screens, const GridAtomTable& classes);
  ~JobGridBuild();
  GridJkBuild& build();
  int block_count() const;
  /// The next block record of the grid file.
  GridBlockRecord read_block();
  /// add(image) for every accepted symmetry image of `block` (the block itself without symmetry).
  void for_each_image(const GridBlockRecord& block, const std::function<void(const GridBlockRecord&)>& add);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// JKMAKE: the grid part of the J and K of every slot over all blocks of the grid of `grid_type`
/// (unit 40 + g, `grid_catalog` blocks) and their symmetry images, in half form, with the share of
/// the quartets that `levels` correct left out, screened by `screens` (the job's cut-off set when
/// none is given); into the atom rows of `rows` when given. The block classes are the caller's
/// `classes` (KLASSET), or KLASSET's of the grid type when none are given.
void JKMAKE(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const JkLevels& levels = {},
            AtomRowFile* rows = nullptr, const GridScreening* screens = nullptr,
            const GridAtomTable* classes = nullptr);

/// A J or K element between functions i and j of different block set numbers halved, so that
/// the completion of the half form (complete_half_form) restores a symmetric matrix.
void halve_across_block_sets(MatrixView a, std::span<const int> function_block_set);
/// The block set number of every basis function (0-based), as the half form reads them.
std::vector<int> function_block_sets(const JobState& job);
/// DIVBY2: the strips 1001 .. 1000 + 2 nham brought into the half form of the grid part: halved
/// across block sets when `levels` correct any quartet, else set to zero.
void DIVBY2(JobState& job, const JkLevels& levels);
/// ZRUNDRY: pours the grid part into the strip of every Hamiltonian ih at label base + 2 ih + m - 2
/// (m 1 J, 2 K), adding to what the strip holds: from the atom rows of `rows` (RUNDRY), or when
/// there are none from `grid` (nbf x nbf).
void ZRUNDRY(JobState& job, AtomRowFile* rows, ConstMatrixView grid, int m);

/// The gradient parts of a build: coulomb = d/dR sum A_ab B_cd 2 (ab|cd) and exchange =
/// -d/dR sum A_ab B_cd (ac|bd), hartree/bohr.
struct GridGradientTerms {
  Gradient coulomb, exchange;
};
/// The exact derivative of the corrected quartets, added to a gradient build's parts.
class NearFieldGradient {
 public:
  virtual ~NearFieldGradient() = default;
  /// Adds the exact derivative of the quartets that `levels` correct to both terms.
  virtual void add(const JobState& job, const JkLevels& levels, ConstMatrixView a, ConstMatrixView b,
                   GridGradientTerms& terms) = 0;
};

/// What a J/K build does, energy (J and K of one density) or derivative (the gradient parts of
/// a pair of densities).
enum class JkBuildMode { energy, derivative };
/// Which build serves a problem: the job's (its fully-analytic flag decides), or the grid whatever
/// that flag says (the stand-in's grid SCF).
enum class JkRoute { job, grid };

/// One J/K build as its program routine reads it from the job, once, at the point its Part reads
/// the job words: the levels and grid type, the screens, the mode and the densities. The build
/// reads none of these words again, and writes no job word.
struct JkProblem {
  BuildLevels chosen;
  GridScreening screens;
  JkBuildMode mode = JkBuildMode::energy;
  bool fully_analytic = false;  // every quartet from the integrals: no grid part
  /// The grid's half form (DIVBY2 and SYMFOCK(0)): job_flags word 7 set or not fully analytic.
  bool half_form = true;
  /// nham nbf at least jk_density_switches.disk_mode_limit: the grid part collects in the per-atom
  /// rows of unit 80.
  bool rows_on_disk = false;
  bool zero_integrals = false;  // zero_integrals_mode 1: the grid loop is skipped
  ScfSymmetry symmetry;         // energy: SYMSCF's flags, for the symmetry fold
  /// The densities (nbf x nbf, symmetric): energy D, derivative A then B; the SCF side's
  /// drivers take several.
  std::vector<ConstMatrixView> densities;
  /// The SCF side: which matrices are wanted, and the multipole far field in place of the distant
  /// Coulomb terms (only when exchange is not wanted).
  bool coulomb = true, exchange = true;
  bool far_field = false;
  /// The exact part over the corrected quartets: the analytic driver's when null.
  NearFieldCorrections* corrections = nullptr;
  NearFieldGradient* gradient_corrections = nullptr;
};

/// What build returns: J and K of an energy problem (nbf x nbf, no factor 2, no occupation), or
/// the gradient parts of a derivative problem; the other stays empty.
struct JkResult {
  CoulombExchange jk;
  GridGradientTerms gradient;
};

/// JKMAKE0's set-up for the density D (nbf x nbf): the job words of energy mode (Hamiltonian count
/// 1, derivative flag 0, both J/K print switches 1), the pair screening file (unit 87, PSDOLAP),
/// from which both sides take their overlap classes, and the problem read from the job. Refuses a
/// label base other than 1000 and a grid type without a Q step. SYMSCF's flags go with it.
JkProblem energy_problem(JobState& job, ConstMatrixView density, JkRoute route = JkRoute::job);
/// The set-up of the grid gradient at fixed densities A and B (nbf x nbf, symmetric): the job must
/// hold its derivative basis; the pair screening file is written, the Hamiltonian count set to 1
/// and jksep to 1.
JkProblem gradient_problem(JobState& job, ConstMatrixView a, ConstMatrixView b);

/// The build of a problem. Energy: D stored under strips 5 and 7, then JKDRIVEGR; J and K returned
/// and left in strips 1001 and 1002. J_mn = sum (mn|ls) D_ls, K_kl = sum (km|ln) D_mn: the exact
/// part over the corrected quartets, brought into half form, the grid part added, the half form
/// completed, the symmetry fold. Derivative: the grid part by JKMAKE in derivative mode with the
/// weights 4A (J rows) and -2A (K rows) against the density B, then with the roles exchanged
/// (points and weights are not differentiated), and at levels above (0, 0) the exact derivative of
/// the corrected quartets: the whole gradient.
JkResult build(JobState& job, const JkProblem& problem);

/// JKDRIVEGR: J and K of the problem's density into strips 1001 and 1002: the exact part over the
/// corrected quartets, DIVBY2, the grid part (JKMAKE, unless the problem skips integrals) poured
/// by ZRUNDRY, then the completion of the half form (SYMFOCK(0)) and the symmetry fold
/// (SYMFOCK(1)). A fully analytic problem has no grid part, and no half form unless it asks for one.
void JKDRIVEGR(JobState& job, const JkProblem& problem);

/// JKMAKE0: energy_problem and build: J and K of the symmetric nbf x nbf density D, returned and
/// left in strips 1001 and 1002, the exact part by `corrections` (the analytic driver's when
/// none is given).
CoulombExchange JKMAKE0(JobState& job, ConstMatrixView density, NearFieldCorrections* corrections = nullptr);

/// gradient_problem and build: the two-electron gradient at fixed densities A and B, the exact
/// derivative of the corrected quartets by `corrections` (the analytic driver's
/// analytic_correction_gradient when none is given).
GridGradientTerms grid_jk_gradient(JobState& job, ConstMatrixView a, ConstMatrixView b,
                                   NearFieldGradient* corrections = nullptr);

}  // namespace torvex
