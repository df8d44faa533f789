#include "two_electron/driver/class_passes.hpp"

#include <vector>

#include "runtime/fatal.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/new_aabc/aabcn_class.hpp"
#include "two_electron/pairs/one_centre_density.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"

namespace torvex {
namespace {

IntegralConsumer consumer_of(ClassPassTarget& target, JkConsumer kind) {
  return [&target, kind](const IntegralBatch& batch, std::span<double> integrals) {
    consume_batch(kind, batch, integrals, 0, target.context());
  };
}

/// The new path's Coulomb batches into every J request (AABCFOKW2): the bra (aa) side into the
/// atom blocks, the ket (bc) side into the strip.
void scatter_coulomb(JkBuildContext& context, const CoulombBatch& batch, int part, bool bra_side) {
  if (batch.rows > max_bc_batch) fatal(" batch larger than mxbtaabc: ", batch.rows);
  if (!context.fully_analytic && part <= 1) return;
  const auto [la, lb] = pair_angular[static_cast<std::size_t>(batch.pair_type)];
  const int c1 = cartesian_count(la), c2 = cartesian_count(lb);
  const StripLayout& layout = context.layout;
  for (std::size_t r = 0; r < context.requests.size(); ++r) {
    if (context.requests[r].kind == JkKind::exchange) continue;
    const JkResultSlab slab = context.slab(r);
    if (!bra_side) {
      AABCFOKW2(batch, part, context.fully_analytic, slab.strip, layout.column_offset);
      continue;
    }
    for (int j = 0; j < batch.rows; ++j) {
      const int f0 = batch.first_row[static_cast<std::size_t>(j)];
      const int g0 = batch.first_column[static_cast<std::size_t>(j)];
      const int atom = layout.atom_of(f0);
      for (int o = 0; o < c1; ++o)
        for (int q = 0; q < c2; ++q)
          slab.atom_blocks[layout.atom_element(f0 + o, g0 + q, atom)] +=
              batch.values(static_cast<std::size_t>(j), static_cast<std::size_t>(o * c2 + q));
    }
  }
}

/// The one-centre densities that the new path's bra side reads, from the target's atom blocks.
std::vector<double> aa_densities(const JkBuildContext& context, const AtomPairLists& lists,
                                 const PairBasis& basis, std::size_t natoms) {
  const StripLayout& layout = context.layout;
  return ZTRNSFMAA(lists, basis,
                   {context.densities.atom_blocks, layout.atom_block_dimension,
                    layout.atom_function_offset.first(natoms)});
}

}  // namespace

void run_class_passes(const AnalyticMolecule& molecule, const BoysTable& boys, double primitive_threshold,
                      const AtomPairSymmetry& symmetry, std::size_t trunk_words, const ClassPlan& plan,
                      ClassPassTarget& target) {
  const PairBasis basis = pair_basis(molecule.blocks, molecule.kinds, molecule.overlap_constant);
  const AtomPairLists lists = ATPR(basis);
  PrimitivePairCutoffs cutoffs = SETAPCUT(primitive_threshold, basis);
  EQUIVAP(cutoffs, basis, lists);

  std::vector<double> trunk(trunk_words);
  TrunkArena arena(trunk);
  const int natoms = static_cast<int>(molecule.blocks.size());
  const OneCentrePairData one_centre{basis, lists, molecule.centres, boys, symmetry, 0, natoms - 1};

  target.one_centre_pass();
  if (plan.one_centre) {
    const ClassClock clock(plan.times, 0);
    AAAA(one_centre, arena, consumer_of(target, JkConsumer::aaaa));
  }
  target.one_centre_done();
  if (natoms == 1 || !plan.strip_passes) return;

  const std::vector<int> every_atom{natoms - 1};
  const std::span<const int> strips =
      plan.strip_last_atoms.empty() ? std::span<const int>(every_atom) : plan.strip_last_atoms;
  const IntegralConsumer aabb = consumer_of(target, JkConsumer::aabb);
  const AabcConsumer aabc = [&target](const IntegralBatch& batch, std::span<double> integrals, int code) {
    consume_batch(JkConsumer::aabc, batch, integrals, code, target.context());
  };
  const IntegralConsumer abab = consumer_of(target, JkConsumer::abab);
  const std::vector<ExchangeAtom> atoms =
      plan.same_pairs || plan.four_centre
          ? exchange_atoms(molecule.blocks, molecule.elements, molecule.kinds, molecule.centres, false)
          : std::vector<ExchangeAtom>{};
  std::vector<double> rho;  // the new (aa|bc) path's one-centre densities, made at its first strip
  for (int first = 0; const int last : strips) {
    target.begin_strip(first, last);
    OneCentrePairData strip_data = one_centre;
    strip_data.strip_first_atom = first;
    strip_data.strip_last_atom = last;
    if (plan.one_centre_pairs) {
      const ClassClock clock(plan.times, 1);
      AABB(
          strip_data,
          [&](const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& area) {
            MKAABB(data, batch, area, aabb);
          },
          GTAABB, arena);
    }
    if (plan.three_centre && plan.new_aabc_path) {
      const ClassClock clock(plan.times, 2);
      AabcClassInput three_centre{
          basis,    lists,          molecule.centres, molecule.elements, cutoffs, target.near(),
          symmetry, plan.screening, plan.levels,      AteiMode::energy,  first,   last};
      JkBuildContext& context = target.context();
      if (rho.empty()) rho = aa_densities(context, lists, basis, static_cast<std::size_t>(natoms));
      std::array<double, BoysCutoffs::orders> radii{};
      std::copy_n(plan.far_form.cutoffs.begin(), BoysCutoffs::orders, radii.begin());
      const BoysCutoffs tcut(radii);
      const AabcnSettings settings{context.densities.strip,
                                   context.layout.column_offset,
                                   rho,
                                   boys,
                                   tcut,
                                   !plan.far_form.enabled,
                                   0,
                                   static_cast<std::int64_t>(trunk_words),
                                   plan.aabc_routes};
      const CoulombConsumer consumer{
          [&context](const CoulombBatch& b, int part) { scatter_coulomb(context, b, part, true); },
          [&context](const CoulombBatch& b, int part) { scatter_coulomb(context, b, part, false); },
          [&context](const IntegralBatch& b, std::span<double> v, int code) {
            consume_batch(JkConsumer::aabc_exchange, b, v, code, context);
          }};
      AABCN(three_centre, settings, arena, consumer);
    } else if (plan.three_centre) {
      const ClassClock clock(plan.times, 2);
      AabcClassInput three_centre{
          basis,    lists,          molecule.centres, molecule.elements, cutoffs, target.near(),
          symmetry, plan.screening, plan.levels,      AteiMode::energy,  first,   last};
      three_centre.far_form = plan.far_form;
      AABC(
          three_centre,
          [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
            MKAABC(group, items, bra, boys, free, aabc);
          },
          trunk);
    }
    if (plan.same_pairs || plan.four_centre) {
      const ClassClock clock(plan.times, 3);
      const ExchangeClassInput pairs{
          atoms, cutoffs, &target.near(), symmetry,   boys, molecule.overlap_constant,
          first, last,    false,          trunk_words};
      const SpHanding handing =
          counts_batches(JkConsumer::abab, target.context()) ? SpHanding::by_parts : SpHanding::whole;
      const ExchangeBuilder builder = [&](const ExchangeBatch& batch) {
        MKABAB(batch, boys, arena, abab, handing);
      };
      if (plan.four_centre)
        ABCD(pairs, GTABAB, builder, arena);
      else
        ABAB(pairs, GTABAB, builder, arena);
    }
    target.end_strip();
    first = last + 1;
  }
}

}  // namespace torvex
