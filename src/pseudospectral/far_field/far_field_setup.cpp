/*
 * Prepares the far field for the evaluation of the potential. far_field_setup turns the job
 * options into thresholds, term tables and zeroed moments. MPLSET then takes one density through
 * ATPAIR, which adds the shell pairs' moments and writes their cut-off groups to unit 85, and
 * through ADDBINS, which makes the radius bins cumulative. The layout that ATPAIR returns follows
 * the order of the groups on the file, and the list readers depend on it.
 */
#include "pseudospectral/far_field/far_field_setup.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/potential/potential_data.hpp"
#include "records/units.hpp"

namespace torvex {

FarFieldPassResult ATPAIR(const FarFieldPassInput& input, const FarFieldPassSettings& settings,
                          const MultipoleTerms& terms, const std::array<double, 6>& gamma_half,
                          FarFieldMoments& moments, int density) {
  Unit& file = unit(multipole_cutoff_unit);
  if (file.is_open()) file.rewind();
  FarFieldPassResult result;
  result.layout.atoms = static_cast<int>(input.atoms.size());
  for (const AtomShells& a : input.atoms)
    result.layout.max_shells = std::max(result.layout.max_shells, a.block_count());
  const std::vector<std::array<double, 3>> centres = SETMPCEN(input.atoms);
  FarFieldBatches batches(terms, gamma_half, moments, density);
  const PotentialSettings screening{{}, nullptr, settings.two_pi, settings.pair_cutoff, 0};
  std::vector<int> skip(static_cast<std::size_t>(max_blocks_per_atom * max_blocks_per_atom));

  // This loop order is the canonical order: a group is written and its pair entered in the layout
  // in the same step, so the two stay matched.
  for (int i = 1; i <= result.layout.atoms; ++i)
    for (int j = 1; j <= i; ++j) {
      if (input.excluded && input.excluded(i, j)) continue;
      const AtomShells& A = input.atoms[static_cast<std::size_t>(i - 1)];
      const AtomShells& B = input.atoms[static_cast<std::size_t>(j - 1)];
      const FarFieldPairDensity pair = input.density(i, j);
      double r2 = 0;
      for (std::size_t k = 0; k < 3; ++k) r2 += (A.centre[k] - B.centre[k]) * (A.centre[k] - B.centre[k]);
      PREPREF(A, B, r2, screening, skip);
      const bool raise = input.corrected && i != j && input.corrected(i, j);
      for (int si = 1; si <= A.block_count(); ++si)
        for (int sj = 1; sj <= (i == j ? si : B.block_count()); ++sj) {
          // The flags are indexed with si fastest and a fixed stride of max_blocks_per_atom, not
          // this atom's block count. For pairs on one atom they are ignored.
          if (i != j && skip[to_size(si - 1) + to_size(max_blocks_per_atom) * to_size(sj - 1)] == 1) continue;
          const bool both_in_class =
              A.class_of(si - 1) == input.current_class && B.class_of(sj - 1) == input.current_class;
          const Block& first = A.blocks[static_cast<std::size_t>(si - 1)];
          const Block& second = B.blocks[static_cast<std::size_t>(sj - 1)];
          if (both_in_class || first.type > 6 || second.type > 6) continue;
          int pair_class = 1;
          if (input.large_overlap && input.large_overlap(i, si, j, sj)) pair_class = 2;
          const std::span<const double> stored = pair.density.block(si, sj, first.type * second.type);
          const auto block = stored.empty() ? GETDENO(first.type, second.type)
                                            : GETDEN(stored, first.type, second.type, settings.cart_norm_d);
          const double dmax = pair.maxima(si, sj);
          const CutoffGroup group = far_field_shell_pair({&A, si - 1, &B, sj - 1, block, dmax, pair_class},
                                                         settings, centres, raise, batches);
          // An empty group is written as well and its pair still enters the layout, since a reader
          // matches groups to pairs by position alone.
          write_cutoff_group(group.centres, group.radii);
          const int n = static_cast<int>(group.centres.size());
          result.entries += n;
          result.longest = std::max(result.longest, n);
          result.layout.pairs.push_back({i, j, si, sj});
        }
    }
  // Shell pairs still waiting in the batches must reach the moments now, as MPLSET calls ADDBINS
  // right after this pass.
  batches.flush_all();
  return result;
}

std::vector<std::array<double, 3>> SETMPCEN(std::span<const AtomShells> atoms) {
  std::vector<std::array<double, 3>> centres;
  for (const AtomShells& a : atoms) centres.push_back(a.centre);
  return centres;
}

FarFieldSetup far_field_setup(const JobState& job, int classes, int iupdat, int densities) {
  const int order = job.int_options(static_cast<std::size_t>(IntOption::far_field_order));
  const double radius = job.real_options(static_cast<std::size_t>(RealOption::far_field_radius_threshold));
  const double term = job.real_options(static_cast<std::size_t>(RealOption::far_field_term_threshold));
  MultipoleTerms terms = MULTMAP(order == 0 ? 6 : order);
  const int natoms = job.sizes.natoms;
  // The braces follow the member order of FarFieldSetup. The moments are sized from the terms, so
  // MULTMAP has to run first.
  FarFieldSetup setup{{}, 0,  terms,
                      {}, {}, FarFieldMoments(terms.count(), natoms, classes, std::max(1, densities)),
                      {}, {}, {}};
  setup.settings.two_pi = 2 * job.math_constants.pi;
  setup.settings.pair_cutoff = job.keycut_settings(static_cast<std::size_t>(KeycutSetting::pair_cutoff));
  setup.settings.order = terms.order();
  // An option of 0 selects the default, here about 1e-7 and for the term threshold about 1e-9.
  setup.settings.radius_threshold = radius == 0.0 ? 1.0000000116860974e-7 : radius;
  setup.settings.cart_norm_d = job.math_constants.cart_norm_d;
  setup.settings.scale_by_density = iupdat == 0;
  setup.settings.one_centre_with_two =
      holds_own_number(job.int_options, IntOption::far_field_one_centre_with_two);
  setup.term_threshold = term == 0.0 ? 9.999999717180685e-10 : term;
  setup.gamma_half = gamma_half_table(job.math_constants.boys_far_factor);
  // The highest multipole degree of an atom's one-centre densities: 1 for an atom with s shells
  // only, 2 up to p, 4 from d on, 0 for an atom without functions (its level is stored as l + 1).
  for (int a = 1; a <= natoms; ++a) {
    const int top_l = job.function_atom_map.atom_top_level(static_cast<std::size_t>(a)) - 1;
    setup.one_centre_degree.push_back(top_l < 0 ? 0 : top_l == 0 ? 1 : top_l == 1 ? 2 : 4);
  }
  return setup;
}

void MPLSET(FarFieldSetup& setup, const FarFieldPassInput& input, int density, int list_mode) {
  setup.pass = ATPAIR(input, setup.settings, setup.terms, setup.gamma_half, setup.moments, density);
  ADDBINS(setup.moments, density);
  // Later densities replace setup.pass and rewrite unit 85, while lists and direct keep what
  // density 1 gave.
  if (density != 1) return;
  const long long atoms = setup.pass.layout.atoms, shells = setup.pass.layout.max_shells;
  // Each entry takes a centre and a radius, and two tables take atoms^2 shells^2 words each. With
  // 10 atoms and 12 shells the tables need 28,800 words, which leaves room for 610,600 entries.
  // The 64-bit operands keep the products from overflowing int.
  if (list_mode == 0 && 2LL * setup.pass.entries + 2 * atoms * atoms * shells * shells <= 1'250'000)
    setup.lists = RCUTMEM(setup.pass.layout);
  else if (list_mode == 1)
    setup.direct = RCUTCOPY(setup.pass.layout, setup.pass.longest);
}

}  // namespace torvex
