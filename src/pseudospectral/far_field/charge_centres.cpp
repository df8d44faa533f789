/*
 * Builds one list of primitive pair charges for two atoms. PCEN walks their block pairs, drops
 * those marked in the skip table, and passes the others to CONMPL or CONMPLONE, depending on
 * whether the atoms differ. Both add entries through append, and PCEN then fills in the angular
 * index, which keeps the four vectors of the list equally long.
 */
#include "pseudospectral/far_field/charge_centres.hpp"

#include <cmath>

#include "runtime/fatal.hpp"

namespace torvex {
namespace {

void append(ChargeCentres& list, double a, const std::array<double, 3>& A, double b,
            const std::array<double, 3>& B, double prefactor, int& added) {
  // The counter belongs to one block pair, not to the list, so the limit holds for each block pair
  // while the list grows over all of them.
  if (++added > largest_primitive_pairs) fatal("ncon.gt.npcn in nconab");
  const double p = a + b;
  list.exponent_sum.push_back(p);
  list.prefactor.push_back(prefactor);
  list.centre.push_back({(a * A[0] + b * B[0]) / p, (a * A[1] + b * B[1]) / p, (a * A[2] + b * B[2]) / p});
}

}  // namespace

void CONMPL(const Block& first, const std::array<double, 3>& A, const Block& second,
            const std::array<double, 3>& B, double r2, double scale, const ChargeCentreSettings& settings,
            ChargeCentres& list) {
  int added = 0;
  for (std::size_t ia = first.primitives(); ia-- > 0;) {
    const double a = first.exponents[ia];
    bool kept = false;
    for (std::size_t ib = second.primitives(); ib-- > 0;) {
      const double b = second.exponents[ib];
      const double p = a + b;
      // Here the scale is part of the stored prefactor as well as of the test. The early exits
      // rely on exponents that grow towards lower indices, since the prefactor then falls.
      const double prefactor = settings.two_pi / p * std::exp(-(a * b / p) * r2) * scale;
      if (prefactor <= settings.cutoff) break;
      append(list, a, A, b, B, prefactor, added);
      kept = true;
    }
    if (!kept) break;
  }
}

void CONMPLONE(const Block& first, const Block& second, const std::array<double, 3>& A, double scale,
               const ChargeCentreSettings& settings, ChargeCentres& list) {
  int added = 0;
  for (const double a : first.exponents)
    for (const double b : second.exponents)
      append(list, a, A, b, A, settings.two_pi / (a + b) * scale, added);
}

ChargeCentres PCEN(const AtomShells& i, const AtomShells& j, const BlockDensityMax& density_max,
                   int current_class, const PotentialSettings& screening,
                   const ChargeCentreSettings& settings) {
  const bool one_atom = i.atom == j.atom;
  double r2 = 0;
  for (std::size_t k = 0; k < 3; ++k) r2 += (i.centre[k] - j.centre[k]) * (i.centre[k] - j.centre[k]);
  std::vector<int> skip(static_cast<std::size_t>(max_blocks_per_atom * max_blocks_per_atom), 0);
  PREPREF(i, j, r2, screening, skip);

  ChargeCentres list;
  for (int si = 0; si < i.block_count(); ++si)
    for (int sj = 0; sj < (one_atom ? si + 1 : j.block_count()); ++sj) {
      // The table has max_blocks_per_atom rows whatever the real block counts, and it is not
      // consulted for blocks on one atom.
      if (!one_atom && skip[to_size(si) + to_size(max_blocks_per_atom) * to_size(sj)] == 1) continue;
      const Block& first = i.blocks[static_cast<std::size_t>(si)];
      const Block& second = j.blocks[static_cast<std::size_t>(sj)];
      const bool both_in_class = i.class_of(si) == current_class && j.class_of(sj) == current_class;
      const double scale = one_atom || both_in_class ? 1.0 : 10 * density_max(si + 1, sj + 1);
      const int before = list.count();
      if (one_atom)
        CONMPLONE(first, second, i.centre, scale, settings, list);
      else
        CONMPL(first, i.centre, second, j.centre, r2, scale, settings, list);
      if (list.count() == before) continue;
      // A d block with a p block gives 3 + 2 - 1 = 4.
      const int index = angular_index(first) + angular_index(second) - 1;
      // Fills just the new entries: when the list has grown from 5 to 8, entries 5 to 7 get this
      // index and the earlier ones keep theirs.
      list.angular_index.resize(static_cast<std::size_t>(list.count()), index);
      if (index > 17) {
        GIVEUP();
        out().list(" sorry, nuclear attraction integrals only");
        out().list(" coded up to total angular momentum 17");
        SPLAT();
      }
      // Index 17 passes the test above and is stopped here.
      if (index > 16) {
        GIVEUP();
        out().list(" sorry, interpolation table for nuclear");
        out().list(" attraction integrals is not large enough");
        SPLAT();
      }
    }
  return list;
}

}  // namespace torvex
