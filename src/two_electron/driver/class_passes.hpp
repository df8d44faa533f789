#pragma once

// One pass of a J/K build over the integral classes: the one-centre class first, its results in
// atom blocks, then column strip by column strip the classes on more than one atom. Where the
// densities come from and where the strips' results go is the target's business; the pass only
// tells it when the one-centre class and each strip begin and end.

#include <array>
#include <span>
#include <vector>

#include "numerics/boys.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/classes/exchange_pairs.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/new_aabc/aabcn_class.hpp"
#include "two_electron/new_aabc/route_choice.hpp"
#include "two_electron/tables/boys_cutoffs.hpp"
#include "two_electron/tables/corrected_quartets.hpp"
#include "two_electron/tables/near_pairs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"

namespace torvex {

struct AnalyticMolecule;

/// What a pass's consumers write into and read from.
class ClassPassTarget {
 public:
  virtual ~ClassPassTarget() = default;
  /// The consumers' context, valid for the current class or strip.
  virtual JkBuildContext& context() = 0;
  /// The near atom pairs (1-based).
  virtual const NearPairFlags& near() const = 0;
  /// The one-centre class is about to run: no column is in a strip.
  virtual void one_centre_pass() = 0;
  /// The one-centre class has run.
  virtual void one_centre_done() {}
  /// A strip over the columns of atoms first..last (0-based) is about to run.
  virtual void begin_strip(int first_atom, int last_atom) = 0;
  /// The strip's classes have run.
  virtual void end_strip() = 0;
};

/// CPU seconds of each class over one call, pass after pass: (aa|aa), (aa|bb), (aa|bc), and the
/// pairs on two atoms ((ab|ab) in correction mode, (ab|cd) in the fully analytic one).
struct ClassTimes {
  std::array<TimePair, 4> classes{};
};

/// Times one class call into its accumulator when the plan keeps times (TIME4 before and after).
class ClassClock {
 public:
  ClassClock(ClassTimes* times, std::size_t which)
      : pair_(times == nullptr ? nullptr : &times->classes[which]) {
    if (pair_ != nullptr) TIME4(*pair_);
  }
  ~ClassClock() {
    if (pair_ != nullptr) TIME4(*pair_);
  }
  ClassClock(const ClassClock&) = delete;
  ClassClock& operator=(const ClassClock&) = delete;

 private:
  TimePair* pair_;
};

/// Which classes a pass runs and on what terms: the levels the consumers read, the ket-pair
/// screening and far form of the three-centre class, and for the pairs on two atom pairs the
/// four-centre class (ABCD, every atom pair) or the same-pair class (ABAB, near pairs only).
struct ClassPlan {
  JkLevels levels;
  bool fully_analytic = false;
  bool one_centre = true;
  bool strip_passes = true;      // the classes on more than one atom run at all
  bool one_centre_pairs = true;  // (aa|bb)
  bool three_centre = true;      // (aa|bc)
  bool same_pairs = false;       // (ab|ab) alone
  bool four_centre = true;       // (ab|cd), (ab|ab) included
  KetPairScreening screening;
  AabcFarForm far_form;                   // off: every (aa|bc) quartet exactly
  bool new_aabc_path = false;             // (aa|bc) by the new path (energy mode, shells to d)
  RouteChooser aabc_routes = DECISOR;     // the new path's Coulomb routes
  std::span<const int> strip_last_atoms;  // 0-based last atom of each strip; empty: one strip
  ClassTimes* times = nullptr;            // when set, each class call is timed into it
  // The quartet bound of the classes on more than one atom; none: every quartet. The walk fills its
  // Schwarz factors (fill_schwarz_tables) from its own trunk before the first class.
  QuartetScreen* screen = nullptr;
};

/// The plan of the correction mode: the classes of the quartets that the levels correct
/// (CorrectedQuartets), the strip passes when a class beyond one atom runs, never (ab|cd). The
/// plan of either mode of the energy and derivative drivers.
ClassPlan correction_class_plan(const JkLevels& levels);

/// The plan of the fully analytic mode: every class, (ab|ab) within (ab|cd), the strip passes at
/// levels beyond one atom.
ClassPlan fully_analytic_class_plan(const JkLevels& levels);

/// The pair data of one build: the pair basis by atom kind, its atom pairs and the primitive pairs
/// kept above the threshold (with the equivalent atom pairs sharing theirs).
struct ClassPairData {
  PairBasis basis;
  AtomPairLists lists;
  PrimitivePairCutoffs cutoffs;
};

ClassPairData class_pair_data(const AnalyticMolecule& molecule, double primitive_threshold,
                              bool derivative_mode);

/// The Schwarz factors of the (aa|bc) class's bound into `screen`, once per build from the molecule's
/// own integrals: the one-centre quartets (aa'|aa') and the units of every atom pair. `pairs` are
/// energy-mode pair data; the work areas come from `arena` (the build's trunk of `trunk_words`),
/// which they leave as they found it.
void fill_schwarz_tables(const AnalyticMolecule& molecule, const ClassPairData& pairs, const BoysTable& boys,
                         std::size_t trunk_words, TrunkArena& arena, QuartetScreen& screen);

/// The trunk, the one large scratch of the class builders: a work array of the pool under its name
/// "trunk   " (the memory statistics count it), every word set to `fill`.
WorkArray<double> take_trunk(std::size_t words, double fill);

/// What the builders of one walk's classes share, in either mode: the pair data, the Boys table,
/// the plan, the trunk and its arena, and for the new (aa|bc) path the classical radii of the far
/// form and the one-centre densities, made at the path's first strip.
class ClassWalkShare {
 public:
  ClassWalkShare(std::size_t natoms, const ClassPairData& pair_data, const BoysTable& boys_table,
                 std::size_t trunk_words, const ClassPlan& class_plan, std::span<double> trunk_area,
                 TrunkArena& trunk_arena);

  /// The new (aa|bc) path's settings over the densities of `context`. A derivative context that
  /// asks for both orders also lends the Coulomb request's matrix, which the exchanged role
  /// contracts in the reference's place.
  AabcnSettings new_path(const JkBuildContext& context);

  const ClassPairData& pairs;
  const BoysTable& boys;
  const ClassPlan& plan;
  std::span<double> trunk;
  TrunkArena& arena;

 private:
  std::size_t natoms_;
  std::size_t trunk_words_;
  BoysCutoffs tcut_;
  std::vector<double> rho_, exchanged_rho_;
};

/// One mode's builders of the classes of a strip. The strip walk decides which of them run, and
/// hands each its input with the strip's atoms set.
class StripClasses {
 public:
  virtual ~StripClasses() = default;
  virtual void begin_strip(int first_atom, int last_atom) = 0;
  virtual void one_centre_pairs(const OneCentrePairData& strip) = 0;
  /// (aa|bc) by the new path, or else by the old one.
  virtual void three_centre(const AabcClassInput& strip, bool new_path) = 0;
  /// (ab|cd) when `four_centre`, else (ab|ab) alone.
  virtual void exchange_pairs(const ExchangeClassInput& strip, bool four_centre) = 0;
  virtual void end_strip() {}
};

/// What the classes of a walk read besides their mode's builders.
struct StripWalk {
  const AnalyticMolecule& molecule;
  const ClassPairData& pairs;
  const BoysTable& boys;
  const AtomPairSymmetry& symmetry;
  const NearPairFlags& near;  // 1-based atoms
  std::size_t trunk_words;
  AteiMode mode;
};

/// Runs the plan's classes on more than one atom strip by strip, each class timed into the plan's
/// clocks and handed its input narrowed to the strip. The strips are the plan's, or one strip of
/// every atom.
void walk_strips(const ClassPlan& plan, const StripWalk& walk, StripClasses& classes);

/// The one-centre densities that the new (aa|bc) path's bra side reads, from one matrix's atom
/// blocks laid out as the context's (the densities' or a request's).
std::vector<double> aa_densities(const JkBuildContext& context, const AtomPairLists& lists,
                                 const PairBasis& basis, std::size_t natoms,
                                 std::span<const double> atom_blocks);

/// The exchange pairs' class of a strip: (ab|cd) when `four_centre`, else (ab|ab) alone.
void exchange_class(const ExchangeClassInput& strip, bool four_centre, const ExchangeSizer& sizer,
                    const ExchangeBuilder& builder, TrunkArena& arena);

/// The new (aa|bc) path's settings over the context's strip of densities, in energy mode.
AabcnSettings new_path_settings(const JkBuildContext& context, std::span<const double> aa_densities,
                                const BoysTable& boys, const BoysCutoffs& tcut, const ClassPlan& plan,
                                std::size_t trunk_words);

/// The classical radii of the Boys orders by which the new (aa|bc) path's multipole form goes.
BoysCutoffs classical_radii(const AabcFarForm& far_form);

/// Runs the plan's classes over the target. The primitive pairs below `primitive_threshold` are
/// dropped; with `symmetry` active the results are skeletons.
void run_class_passes(const AnalyticMolecule& molecule, const BoysTable& boys, double primitive_threshold,
                      const AtomPairSymmetry& symmetry, std::size_t trunk_words, const ClassPlan& plan,
                      ClassPassTarget& target);

}  // namespace torvex
