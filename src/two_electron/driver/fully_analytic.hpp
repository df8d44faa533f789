#pragma once

// Exact Coulomb and exchange matrices of a density from the analytic integrals, every class of
// quartet built: one-centre (aa|aa), (aa|bb), three-centre (aa|bc) and the pairs on two atom pairs
// (ab|cd), the last including (ab|ab). For a symmetric D
//
//   J(m, n) = sum_ls (mn|ls) D(l, s),     K(m, n) = sum_ls (ml|ns) D(l, s),
//
// no factor 2, no sign. The consumers accumulate one triangle's share of each element; the
// finished matrix is A + A^T of what they added, with the atom blocks of the one-centre class
// folded in first.

#include <array>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/classes/quartet_screen.hpp"
#include "two_electron/driver/class_passes.hpp"
#include "two_electron/new_aabc/route_choice.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"
#include "two_electron/tables/driver_state.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/near_pairs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"

namespace torvex {

/// The molecule as the analytic integrals see it: per atom (0-based) its blocks (functions in the
/// integrals' component order, numbered atom by atom), its kind, centre (bohr) and element number.
struct AnalyticMolecule {
  std::span<const std::vector<Block>> blocks;
  std::span<const int> kinds;
  std::span<const std::array<double, 3>> centres;
  std::span<const int> elements;
  double overlap_constant = 0;  // pi^(3/2)
};

/// The settings of one fully analytic build.
struct FullyAnalyticSettings {
  double primitive_threshold = 0;  // `keycut` "cucon.....": primitive pairs below it are dropped
  AtomPairSymmetry symmetry;       // active: skeleton matrices, to be symmetrised by the caller
  std::size_t trunk_words = TrunkBounds::words;
  /// The bounds below which a four-centre quartet is left out (quartet_screen.hpp), in energy and
  /// in derivative mode; at 0 every one is formed.
  double quartet_threshold = quartet_screen_threshold;
  double derivative_quartet_threshold = derivative_quartet_screen_threshold;
  QuartetScreenCounts* quartet_counts = nullptr;  // when set, the quartets kept and left out are added
};

/// The settings of one correction build: the levels, which atom pairs are near, the ket-pair
/// screening of the three-centre class.
struct CorrectionSettings {
  JkLevels levels;
  const NearPairFlags& near;  // 1-based atoms
  KetPairScreening screening{};
  double primitive_threshold = 0;
  AtomPairSymmetry symmetry{};
  std::size_t trunk_words = TrunkBounds::words;
  std::vector<int> strip_last_atoms{};  // the strips by their last atom (0-based); empty: one strip
  AabcFarForm far_form{};               // the (aa|bc) multipole form; off: every quartet exact
  bool old_aabc_path = false;           // open-shell or GVB job: (aa|bc) by the old path
  RouteChooser aabc_routes = DECISOR;   // the new (aa|bc) path's Coulomb routes
  ClassTimes* times = nullptr;          // when set, each class call is timed into it
  /// The quartet bound of the classes beyond one atom, as in the fully analytic build; at 0 every
  /// quartet is formed.
  double quartet_threshold = quartet_screen_threshold;
  double derivative_quartet_threshold = derivative_quartet_screen_threshold;
  QuartetScreenCounts* quartet_counts = nullptr;  // when set, the quartets kept and left out are added
};

/// J and K of `density` (nbf x nbf, symmetric, the integrals' component order) from every class
/// (FULLY in energy mode).
CoulombExchange FULLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                      const FullyAnalyticSettings& settings);

/// The corrections that the grid side leaves to the analytic integrals (PARTLY), column strip by
/// column strip (strips cover whole atoms): (aa|aa) when jcor or kcor is set; beyond level 1, (aa|bb) when
/// jcor >= 2 or kcor >= 2 (its J only from jcor 2), (aa|bc) when jcor >= 4 or kcor >= 2 (J of every ket pair
/// the screening admits, K only with a ket atom on a and a near ket pair), (ab|ab) of near pairs when jcor >=
/// 5 or kcor >= 2 (J only at jcor 5 or 2). Never (ab|cd) on two different atom pairs.
CoulombExchange PARTLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                       const CorrectionSettings& settings);

/// Whether a job's corrections take the new (aa|bc) path: a closed-shell job (one density) without
/// GVB pairs and without f functions. The others, and the fully analytic mode, take the old one.
bool takes_new_aabc_path(const JobState& job);

/// The one rule of the (aa|bc) path of a correction build, in either mode: the new path unless
/// `old_path` (the job's, !takes_new_aabc_path) or a shell of the molecule is f (the new path
/// stops at d; the derivative mode ends the run on such a shell before any class).
bool new_aabc_path(const AnalyticMolecule& molecule, bool old_path);

/// The same for a job: `density` in the job's component order, J and K returned in it (the
/// permutation of the d and f components is applied on the way in and undone on the way out).
/// The primitive threshold is the job's "cucon....." entry, the symmetry that of the job when
/// int option 60 is 0 and it has more than one operation.
CoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density);

/// The same with the job's atom-pair symmetry under the folding operations of `symmetry`: with it
/// on (int option 60 zero, two or more folding operations) J and K are skeletons, which FOLDMAT
/// completes; else whole matrices.
CoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density,
                                       const ScfSymmetry& symmetry);

/// The corrections of the job's levels (PARTLY) to a density in the job's order, J and K in it:
/// near pairs from the job's "ab dist k.", the ket-pair thresholds from keycut entries 21 and 24 and
/// the estimates from the pair screening file when it is open (else every ket pair counts as
/// large), the (aa|bc) far form of accuracy "epsaabc..." when that is positive.
CoulombExchange analytic_corrections(const JobState& job, const JkLevels& levels, ConstMatrixView density);

// ---------------------------------------------------------------------------------------------
// Derivative mode. A pass contracts the first-derivative integrals of every class it runs (the
// one-centre class never: its quartets do not move with the atoms) with a reference density R and
// the matrix D of each request, the request on the differentiated shell's side, and adds the result
// G(R, D) into the class parts 1 to 6 of `parts`, never zeroing them. The sum of two passes with the
// roles exchanged is half the derivative of the class sums:
//   G(R, D) + G(D, R) = 1/2 d/dX sum (ij|kl) R_ij D_kl   (Coulomb parts),
//                       1/2 d/dX sum (ij|kl) R_ik D_jl   (exchange parts),
// hartree/bohr on every atom, so that 4 and -2 times them give d(2 E_J - E_K). Shells to d.

/// The matrices of one derivative pass, nbf x nbf and symmetric: the reference density and the
/// matrices of the Coulomb and of the exchange request. With `both_orders` every term is formed
/// twice, the second time with the request's matrix as the reference and the reference as the
/// request's: the pass adds G(R, D) + G(D, R) per request, what two passes with the roles
/// exchanged add, from one build of the derivative integrals.
struct DerivativeMatrices {
  ConstMatrixView reference;
  ConstMatrixView coulomb;
  ConstMatrixView exchange;
  bool both_orders = false;
};

/// FULLY in derivative mode: (aa|bb), (aa|bc) and (ab|cd) with (ab|ab), every quartet; matrices in
/// the integrals' component order. PARTLY takes both orders only when the Coulomb and exchange
/// matrices are one matrix (its new (aa|bc) path contracts the densities inside the integrals, the
/// request's in the exchanged role); other matrices in both orders end the run with a message.
void FULLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
           const FullyAnalyticSettings& settings, GradientParts& parts);

/// PARTLY in derivative mode: the classes and quartets that the levels correct, as in energy mode
/// but without the one-centre class.
void PARTLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
            const CorrectionSettings& settings, GradientParts& parts);

/// The derivative passes for a job, matrices in the job's component order: every class
/// (`exact_gradient_parts`), or the corrections of the levels (`correction_gradient_parts`, near
/// pairs, ket-pair thresholds and pair screening estimates as in `analytic_corrections`). In
/// zero-integrals mode (`zero_integrals_mode` 1) neither runs a class.
void exact_gradient_parts(const JobState& job, const DerivativeMatrices& matrices, GradientParts& parts);
void correction_gradient_parts(const JobState& job, const JkLevels& levels,
                               const DerivativeMatrices& matrices, GradientParts& parts);

}  // namespace torvex
