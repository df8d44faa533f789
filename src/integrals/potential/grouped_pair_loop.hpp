#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/shared_recursion.hpp"

// The pair loop of a shell set with derivative blocks. A derivative block has the exponents of the
// basis block it was made from (l + 1 with 2a c, l - 1 with -c), and the primitive-pair list of
// a block pair depends on the exponents alone, so a basis block pair and the pairs of its
// derivative blocks share one list: one point geometry P - C, one set of point runs, and the
// Boys values and vertical levels of the highest total l among them (`SharedList`).
namespace torvex {

/// The blocks of an atom by their exponents: the blocks of group g (those with the exponents of
/// the g-th distinct set, in the order the sets first appear) are blocks[begin[g]] ..
/// blocks[begin[g + 1] - 1], each group in block order.
struct ExponentGroups {
  std::vector<int> blocks;
  std::vector<int> begin;

  int count() const { return static_cast<int>(begin.size()) - 1; }
  std::span<const int> members(int g) const {
    return std::span(blocks).subspan(to_size(begin[to_size(g)]),
                                     to_size(begin[to_size(g + 1)] - begin[to_size(g)]));
  }
};
ExponentGroups exponent_groups(std::span<const Block> blocks);

/// `pair_loop` group pair by group pair (the groups of i outer), the block pairs of one group
/// pair in the loop's own order within it, each consecutive run of block pairs with one
/// primitive-pair list evaluated together by `shared` (one geometry, one set of point runs, one
/// Boys evaluation and vertical recursion per centre). The integrals are those of `pair_loop`
/// to rounding, in another buffer order. The check sums need the loop's order: with them printed
/// it is `pair_loop` itself.
template <bool OneCentre, class Screening>
void grouped_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                   Screening& screening, const ExponentGroups& groups_i, const ExponentGroups& groups_j,
                   SharedList& shared) {
  if (call.settings.check_print_level >= 2) {
    point_set_pairs<OneCentre>(i, j, r2, call, screening);
    return;
  }
  if (call.cpu != nullptr) TIME4(*call.cpu);
  PairLoopScratch& s = call.scratch;
  const int ni = detail::block_limit(i, call.shells), nj = detail::block_limit(j, call.shells);
  s.columns.clear(ni, nj);
  screening.begin(i, j, r2, call);
  int ncol = 0;
  for (int gi = 0; gi < groups_i.count(); ++gi)
    for (int gj = 0; gj < groups_j.count(); ++gj) {
      // The block pairs of a group pair have the same exponents: at the same pair scale they keep
      // the same primitive pairs, whose prefactors (and exponentials) the first of them forms.
      if constexpr (!OneCentre) s.prefactors.start();
      for (const int bi : groups_i.members(gi)) {
        if (bi >= ni || screening.skip_row(i, bi, call)) continue;
        const int last = screening.row_length(bi, nj);
        for (const int bj : groups_j.members(gj)) {
          double pair_scale = 1.0;
          if (bj >= last || !screening.select(i, bi, j, bj, call, pair_scale)) continue;
          const int count = !OneCentre && s.prefactors.holds(pair_scale)
                                ? reweighted_primitive_pairs(i.blocks[to_size(bi)], j.blocks[to_size(bj)],
                                                             s.prefactors, s.pairs)
                                : screening.primitive_pairs(i, bi, j, bj, r2, pair_scale, call);
          if (count == 0) continue;
          const Block& a = i.blocks[to_size(bi)];
          const Block& b = j.blocks[to_size(bj)];
          detail::check_total_l(angular_l(a) + angular_l(b));
          if (!shared.same_list(s.pairs)) {
            // The block pairs of the list before first: the geometry is about to be replaced.
            shared.evaluate(OneCentre, i, j, call);
            shared.start(s.pairs);
            detail::block_pair_geometry<OneCentre>(i, j, call);
          }
          s.columns(bi, bj) = ncol;
          shared.add(a, b, s.pairs, ncol);
          ncol += a.type * b.type;
        }
      }
    }
  s.prefactors.release();
  // No list outlives the atom pair: at one centre the lists of every atom have P = 0, and
  // another atom's would match.
  shared.evaluate(OneCentre, i, j, call);
  if (call.cpu != nullptr) TIME4(*call.cpu);
}

}  // namespace torvex
