/*
 * Runs the integral classes of a two-electron build in the order that a ClassPlan sets.
 * run_class_passes prepares the pair data and the trunk, fills the Schwarz factors if the plan has
 * a screen, does the one-atom class over the whole molecule, and then leaves the rest to
 * walk_strips. That walk cuts the atoms into strips and calls a StripClasses object for each
 * class; EnergyClasses is the one used here, and it joins the builders to consumers that add into
 * the target. The trunk is shared by the classes in turn, so no class may rely on what an earlier
 * one left there.
 */
#include "two_electron/driver/class_passes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/new_aabc/aabcn_class.hpp"
#include "two_electron/pairs/one_centre_density.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"

namespace torvex {
namespace {

// The consumer holds the target by reference, so the target must outlive it. The context is asked
// for at every batch, not once here, so a batch goes to whatever context the target has at that
// moment.
IntegralConsumer consumer_of(ClassPassTarget& target, JkConsumer kind) {
  return [&target, kind](const IntegralBatch& batch, std::span<double> integrals) {
    consume_batch(kind, batch, integrals, 0, target.context());
  };
}

/// The new path's Coulomb batches into every J request: the bra (aa) side into the atom blocks,
/// the ket (bc) side into the strip.
void scatter_coulomb(JkBuildContext& context, const CoulombBatch& batch, int part, bool bra_side) {
  if (bra_side)
    AABCFOKW(context, batch, part);
  else
    AABCFOKWB(context, batch, part);
}

}  // namespace

// The offsets are cut to the first natoms entries, so the layout must hold at least that many.
std::vector<double> aa_densities(const JkBuildContext& context, const AtomPairLists& lists,
                                 const PairBasis& basis, std::size_t natoms,
                                 std::span<const double> atom_blocks) {
  const StripLayout& layout = context.layout;
  return ZTRNSFMAA(lists, basis,
                   {atom_blocks, layout.atom_block_dimension, layout.atom_function_offset.first(natoms)});
}

// Every class follows what the levels correct, except that four_centre stays off, which sends the
// exchange pairs through ABAB. When nothing beyond one atom is corrected, strip_passes is false
// and run_class_passes stops after the one-atom class.
ClassPlan correction_class_plan(const JkLevels& levels) {
  const CorrectedQuartets quartets(levels);
  ClassPlan plan;
  plan.levels = levels;
  plan.one_centre = quartets.one_atom_class();
  // (aa|bb) runs for its exchange too: the grid side counts the near pairs' (aa|bb) exchange as
  // corrected at exchange level 2, whatever the Coulomb level (its Coulomb part stays off below 2).
  plan.one_centre_pairs = quartets.one_atom_pairs_class();
  plan.three_centre = quartets.three_centre_class();
  plan.same_pairs = quartets.same_pairs_class();
  plan.four_centre = false;
  plan.strip_passes = quartets.beyond_one_atom();
  return plan;
}

// The class flags do not depend on the levels here, but strip_passes still does, and it decides
// whether run_class_passes reaches the strip walk at all. Either pair flag leads to the same
// exchange_pairs call, where four_centre picks ABCD.
ClassPlan fully_analytic_class_plan(const JkLevels& levels) {
  ClassPlan plan;
  plan.levels = levels;
  plan.fully_analytic = true;
  plan.one_centre = true;
  plan.strip_passes = CorrectedQuartets(levels).beyond_one_atom();
  plan.one_centre_pairs = true;
  plan.three_centre = true;
  plan.same_pairs = false;
  plan.four_centre = true;
  return plan;
}

ClassPairData class_pair_data(const AnalyticMolecule& molecule, double primitive_threshold,
                              bool derivative_mode) {
  ClassPairData data{pair_basis(molecule.blocks, molecule.kinds, molecule.overlap_constant), {}, {}};
  // The mode must be in the basis before ATPR, SETAPCUT and EQUIVAP receive it, so that all three
  // work from the same setting. EQUIVAP comes last because it takes both the lists and the
  // cutoffs.
  data.basis.derivative_mode = derivative_mode;
  data.lists = ATPR(data.basis);
  data.cutoffs = SETAPCUT(primitive_threshold, data.basis);
  EQUIVAP(data.cutoffs, data.basis, data.lists);
  return data;
}

// The fill reaches every word once. Words that an arena scope gives back keep what was last
// written there, so a builder that needs zeros later must ask for them with take_zeroed.
WorkArray<double> take_trunk(std::size_t words, double fill) {
  WorkArray<double> trunk("trunk   ", words);
  std::fill(trunk.data(), trunk.data() + trunk.size(), fill);
  return trunk;
}

// Fills the two Schwarz factors that keeps_ket_pair multiplies. It has to run before the classes
// that read the screen, and it borrows their arena.
void fill_schwarz_tables(const AnalyticMolecule& molecule, const ClassPairData& pairs, const BoysTable& boys,
                         std::size_t trunk_words, TrunkArena& arena, QuartetScreen& screen) {
  const int natoms = static_cast<int>(molecule.blocks.size());
  // The pairs on one atom: the largest element of the quartets (aa'|aa') among the one-centre ones.
  double largest = 0;
  const OneCentrePairData one_centre{pairs.basis, pairs.lists, molecule.centres, boys, {}, 0, natoms - 1};
  AAAA(one_centre, arena, [&](const IntegralBatch& batch, std::span<double>) {
    const auto n = static_cast<std::size_t>(batch.shape.quartets);
    // Every quartet of a batch has the same shape, so the count divides evenly; a batch must hold
    // at least one quartet.
    const std::size_t elements = batch.shape.integral_count() / n;
    const auto first = [&](QuartetShell s, std::size_t q) { return batch.first_of(s)[q]; };
    for (std::size_t q = 0; q < n; ++q) {
      // Shells are compared by their first function. A pair may meet itself in the same or in
      // swapped order: first functions (0 1|0 1) and (0 1|1 0) both count, (0 1|0 2) does not.
      const bool diagonal = (first(QuartetShell::i, q) == first(QuartetShell::k, q) &&
                             first(QuartetShell::j, q) == first(QuartetShell::l, q)) ||
                            (first(QuartetShell::i, q) == first(QuartetShell::l, q) &&
                             first(QuartetShell::j, q) == first(QuartetShell::k, q));
      if (!diagonal) continue;
      // The quartet index runs fastest in the batch: with n = 3, element e = 2 of quartet q = 1 is
      // at 1 + 3 * 2 = 7.
      for (std::size_t e = 0; e < elements; ++e)
        largest = std::max(largest, std::abs(batch.integrals[q + n * e]));
    }
  });
  // The factor is the root of the integral, so a largest element of 0.81 gives 0.9. It is set
  // before the return below, so a single atom gets it too.
  screen.set_one_centre_largest(std::sqrt(largest));
  // One atom has no pairs on two atoms to tabulate.
  if (natoms == 1) return;
  const std::vector<ExchangeAtom> atoms =
      exchange_atoms(molecule.blocks, molecule.elements, molecule.kinds, molecule.centres, false);
  const ExchangeClassInput input{atoms, pairs.cutoffs, nullptr, {},         boys, molecule.overlap_constant,
                                 0,     natoms - 1,    false,   trunk_words};
  pair_schwarz_table(input, screen, arena);
}

// Calls the classes of each strip in a fixed order between begin_strip and end_strip. The inputs
// built ahead of the loop span the whole molecule and serve as patterns for the strips.
void walk_strips(const ClassPlan& plan, const StripWalk& walk, StripClasses& classes) {
  const AnalyticMolecule& molecule = walk.molecule;
  const ClassPairData& pairs = walk.pairs;
  const int natoms = static_cast<int>(molecule.blocks.size());
  const bool derivative = walk.mode == AteiMode::derivative;
  // The list stays empty when neither pair class runs. The exchange input made from it is then not
  // handed on, as the same two flags guard that call.
  const std::vector<ExchangeAtom> atoms =
      plan.same_pairs || plan.four_centre
          ? exchange_atoms(molecule.blocks, molecule.elements, molecule.kinds, molecule.centres, derivative)
          : std::vector<ExchangeAtom>{};
  const OneCentrePairData one_centre{pairs.basis,   pairs.lists, molecule.centres, walk.boys,
                                     walk.symmetry, 0,           natoms - 1};
  const AabcClassInput three_centre{pairs.basis,
                                    pairs.lists,
                                    molecule.centres,
                                    molecule.elements,
                                    pairs.cutoffs,
                                    walk.near,
                                    walk.symmetry,
                                    plan.screening,
                                    plan.levels,
                                    walk.mode,
                                    0,
                                    natoms - 1,
                                    {},
                                    plan.screen};
  const ExchangeClassInput exchange{
      atoms, pairs.cutoffs, &walk.near, walk.symmetry,    walk.boys,  molecule.overlap_constant,
      0,     natoms - 1,    derivative, walk.trunk_words, plan.screen};
  // Without a list of strip ends, one strip covers all atoms.
  const std::vector<int> every_atom{natoms - 1};
  const std::span<const int> strips =
      plan.strip_last_atoms.empty() ? std::span<const int>(every_atom) : plan.strip_last_atoms;
  // Strip ends are inclusive: ends 2 and 5 give atoms 0 to 2 and 3 to 5. The ends must rise and
  // finish at natoms - 1, or some atoms fall in no strip.
  for (int first = 0; const int last : strips) {
    classes.begin_strip(first, last);
    if (plan.one_centre_pairs) {
      const ClassClock clock(plan.times, 1);
      // Only the copy is narrowed to the strip, so the pattern stays whole for the next one; the
      // two classes below do the same.
      OneCentrePairData strip = one_centre;
      strip.strip_first_atom = first;
      strip.strip_last_atom = last;
      classes.one_centre_pairs(strip);
    }
    if (plan.three_centre) {
      const ClassClock clock(plan.times, 2);
      AabcClassInput strip = three_centre;
      strip.strip_first_atom = first;
      strip.strip_last_atom = last;
      classes.three_centre(strip, plan.new_aabc_path);
    }
    if (plan.same_pairs || plan.four_centre) {
      const ClassClock clock(plan.times, 3);
      ExchangeClassInput strip = exchange;
      strip.strip_first_atom = first;
      strip.strip_last_atom = last;
      classes.exchange_pairs(strip, plan.four_centre);
    }
    // Runs even if no class was on, so every begin_strip has its end_strip.
    classes.end_strip();
    first = last + 1;
  }
}

namespace {

/// The energy builders of a strip's classes, their integrals consumed into the target.
class EnergyClasses final : public StripClasses {
 public:
  // The walk share is kept by value, so the densities it caches on first use last over all strips
  // of this object. The target is a reference and must outlive it.
  EnergyClasses(const ClassWalkShare& walk, ClassPassTarget& target) : walk_(walk), target_(target) {}

  void begin_strip(int first_atom, int last_atom) override { target_.begin_strip(first_atom, last_atom); }
  void end_strip() override { target_.end_strip(); }

  void one_centre_pairs(const OneCentrePairData& strip) override {
    const IntegralConsumer aabb = consumer_of(target_, JkConsumer::aabb);
    AABB(
        strip,
        [&](const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& area) {
          MKAABB(data, batch, area, aabb);
        },
        GTAABB, walk_.arena);
  }

  void three_centre(const AabcClassInput& strip, bool new_path) override {
    if (new_path) {
      new_three_centre(strip);
      return;
    }
    // The plan's far form enters this path through the input; the new path gets it through its
    // settings instead.
    AabcClassInput input = strip;
    input.far_form = walk_.plan.far_form;
    const AabcConsumer aabc = [this](const IntegralBatch& batch, std::span<double> integrals, int code) {
      AABCFOK2(batch, integrals, code, target_.context());
    };
    // AABC gets the bare trunk, the same words that the arena hands out, so no area taken from the
    // arena may be live across this call.
    AABC(
        input,
        [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
          MKAABC(group, items, bra, walk_.boys, free, aabc);
        },
        walk_.trunk);
  }

  void exchange_pairs(const ExchangeClassInput& strip, bool four_centre) override {
    const IntegralConsumer abab = consumer_of(target_, JkConsumer::abab);
    // Chosen once per strip from the context, so the answer must hold for all batches of the
    // strip.
    const SpHanding handing =
        counts_batches(JkConsumer::abab, target_.context()) ? SpHanding::by_parts : SpHanding::whole;
    const ExchangeBuilder builder = [&](const ExchangeBatch& batch) {
      MKABAB(batch, walk_.boys, walk_.arena, abab, handing);
    };
    exchange_class(strip, four_centre, GTABAB, builder, walk_.arena);
  }

 private:
  void new_three_centre(const AabcClassInput& strip) {
    JkBuildContext& context = target_.context();
    const AabcnSettings settings = walk_.new_path(context);
    // The first two sinks have the same signature and are told apart by position alone: bra side,
    // then ket side. Swapped, they would still compile but scatter into the wrong blocks.
    const CoulombConsumer consumer{
        [&context](const CoulombBatch& b, int part) { scatter_coulomb(context, b, part, true); },
        [&context](const CoulombBatch& b, int part) { scatter_coulomb(context, b, part, false); },
        [&context](const IntegralBatch& b, std::span<double> v, int code) {
          AABCKFOK2(b, v, code, context);
        }};
    AABCN(strip, settings, walk_.arena, consumer);
  }

  ClassWalkShare walk_;
  ClassPassTarget& target_;
};

}  // namespace

void exchange_class(const ExchangeClassInput& strip, bool four_centre, const ExchangeSizer& sizer,
                    const ExchangeBuilder& builder, TrunkArena& arena) {
  if (four_centre)
    ABCD(strip, sizer, builder, arena);
  else
    ABAB(strip, sizer, builder, arena);
}

// Fills the settings for one role order by position, with the far-form switch inverted. The
// exchanged densities are left for ClassWalkShare::new_path to add.
AabcnSettings new_path_settings(const JkBuildContext& context, std::span<const double> aa_densities,
                                const BoysTable& boys, const BoysCutoffs& tcut, const ClassPlan& plan,
                                std::size_t trunk_words) {
  return {context.densities.strip,
          context.layout.column_offset,
          aa_densities,
          boys,
          tcut,
          !plan.far_form.enabled,
          0,
          static_cast<std::int64_t>(trunk_words),
          plan.aabc_routes};
}

// The far form must hold at least BoysCutoffs::orders cutoffs; further ones are ignored.
BoysCutoffs classical_radii(const AabcFarForm& far_form) {
  std::array<double, BoysCutoffs::orders> radii{};
  std::copy_n(far_form.cutoffs.begin(), BoysCutoffs::orders, radii.begin());
  return BoysCutoffs(radii);
}

// The radii are fixed here from the plan, while the aa densities wait for the first new_path call,
// as they need a build context.
ClassWalkShare::ClassWalkShare(std::size_t natoms, const ClassPairData& pair_data,
                               const BoysTable& boys_table, std::size_t trunk_words,
                               const ClassPlan& class_plan, std::span<double> trunk_area,
                               TrunkArena& trunk_arena)
    : pairs(pair_data),
      boys(boys_table),
      plan(class_plan),
      trunk(trunk_area),
      arena(trunk_arena),
      natoms_(natoms),
      trunk_words_(trunk_words),
      tcut_(classical_radii(class_plan.far_form)) {}

AabcnSettings ClassWalkShare::new_path(const JkBuildContext& context) {
  // An empty vector marks densities not yet made. Later calls reuse them whatever context they
  // bring, so one share must serve one density only.
  if (rho_.empty())
    rho_ = aa_densities(context, pairs.lists, pairs.basis, natoms_, context.densities.atom_blocks);
  AabcnSettings settings = new_path_settings(context, rho_, boys, tcut_, plan, trunk_words_);
  // In a pass over both orders the matrix of the first Coulomb request also takes the density's
  // place. With no such request there is no exchanged role to add.
  if (!context.both_orders) return settings;
  const auto coulomb = std::ranges::find(context.requests, JkKind::coulomb, &JkRequest::kind);
  if (coulomb == context.requests.end()) return settings;
  // A request's position is also its slab number: for requests (exchange, coulomb) the slab taken
  // is 1.
  const JkResultSlab slab = context.slab(static_cast<std::size_t>(coulomb - context.requests.begin()));
  if (exchanged_rho_.empty())
    exchanged_rho_ = aa_densities(context, pairs.lists, pairs.basis, natoms_, slab.atom_blocks);
  settings.exchanged_density = slab.strip;
  settings.exchanged_aa_densities = exchanged_rho_;
  return settings;
}

void run_class_passes(const AnalyticMolecule& molecule, const BoysTable& boys, double primitive_threshold,
                      const AtomPairSymmetry& symmetry, std::size_t trunk_words, const ClassPlan& plan,
                      ClassPassTarget& target) {
  const ClassPairData pairs = class_pair_data(molecule, primitive_threshold, false);
  WorkArray<double> trunk = take_trunk(trunk_words, 0.0);
  TrunkArena arena(trunk.span());
  const int natoms = static_cast<int>(molecule.blocks.size());
  const OneCentrePairData one_centre{pairs.basis, pairs.lists, molecule.centres, boys,
                                     symmetry,    0,           natoms - 1};
  // Done ahead of every class pass, so the factors are complete when a class first asks the
  // screen.
  if (plan.screen != nullptr) fill_schwarz_tables(molecule, pairs, boys, trunk_words, arena, *plan.screen);

  // The target gets this call and one_centre_done even when the plan leaves the one-atom class
  // out.
  target.one_centre_pass();
  if (plan.one_centre) {
    const ClassClock clock(plan.times, 0);
    AAAA(one_centre, arena, consumer_of(target, JkConsumer::aaaa));
  }
  target.one_centre_done();
  // The strip classes need a second atom, so a single atom ends here.
  if (natoms == 1 || !plan.strip_passes) return;

  EnergyClasses classes(
      {static_cast<std::size_t>(natoms), pairs, boys, trunk_words, plan, trunk.span(), arena}, target);
  walk_strips(plan, {molecule, pairs, boys, symmetry, target.near(), trunk_words, AteiMode::energy}, classes);
}

}  // namespace torvex
