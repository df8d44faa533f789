#pragma once

#include <algorithm>
#include <array>
#include <limits>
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

/// Whether reading an atom's exponent groups one after the other keeps its basis blocks in block
/// order: each group holds at most one basis block (blocks 0 .. basis_blocks - 1).
bool keeps_basis_order(const ExponentGroups& groups, int basis_blocks);

/// A budget of `grouped_pairs` that takes the whole atom pair as one group.
inline constexpr int whole_atom_pair = std::numeric_limits<int>::max();

namespace detail {

/// The most buffer columns of the block pairs of exponent group gi of i with gj of j (blocks
/// below ni and nj): every pair of their blocks but those of two derivative blocks.
int group_pair_columns(const AtomShells& i, std::span<const int> gi, int ni, const AtomShells& j,
                       std::span<const int> gj, int nj);

/// The block pairs named in `columns` (bi < ni, bj < nj), bi outer.
void named_pairs(const BlockPairColumns& columns, int ni, int nj, std::vector<FormedBlockPair>& out);

}  // namespace detail

/// `pair_loop` group pair by group pair (the groups of i outer), the block pairs of one group
/// pair in the loop's own order within it, each consecutive run of block pairs with one
/// primitive-pair list evaluated together by `shared` (one geometry, one set of point runs, one
/// Boys evaluation and vertical recursion per centre). The integrals are those of `pair_loop`
/// to rounding, in another buffer order.
///
/// The buffer takes them in groups: consecutive group pairs whose columns (before any screen,
/// `group_pair_columns`) together stay within `budget_columns`, a group pair that alone exceeds
/// it a group of its own, each group from buffer column 0. Once a group is whole, `read(formed)`
/// gets its block pairs (a span of `FormedBlockPair`, bi outer), which `scratch.columns` names
/// while it runs, and no others; every block pair computed is in one group. The last group stays
/// named after the call. With `whole_atom_pair` there is one group, as the plain loop's buffer.
/// The check sums need the loop's order: with them printed it is `pair_loop` itself, one group.
template <bool OneCentre, class Screening, class Read>
void grouped_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                   Screening& screening, const ExponentGroups& groups_i, const ExponentGroups& groups_j,
                   SharedList& shared, int budget_columns, Read&& read) {
  PairLoopScratch& s = call.scratch;
  const int ni = detail::block_limit(i, call.shells), nj = detail::block_limit(j, call.shells);
  std::vector<FormedBlockPair>& formed = s.formed;
  formed.clear();
  if (call.settings.check_print_level >= 2) {
    point_set_pairs<OneCentre>(i, j, r2, call, screening);
    detail::named_pairs(s.columns, ni, nj, formed);
    read(std::span<const FormedBlockPair>(formed));
    return;
  }
  if (call.cpu != nullptr) TIME4(*call.cpu);
  // The last list first, then the group in the loop's order; the clock of the integrals stops
  // while the group is read.
  const auto hand_over = [&] {
    shared.evaluate(OneCentre, i, j, call);
    std::ranges::sort(formed);
    if (call.cpu != nullptr) TIME4(*call.cpu);
    read(std::span<const FormedBlockPair>(formed));
    if (call.cpu != nullptr) TIME4(*call.cpu);
  };
  s.columns.clear(ni, nj);
  screening.begin(i, j, r2, call);
  int ncol = 0;
  for (int gi = 0; gi < groups_i.count(); ++gi)
    for (int gj = 0; gj < groups_j.count(); ++gj) {
      if (budget_columns != whole_atom_pair && ncol > 0 &&
          ncol + detail::group_pair_columns(i, groups_i.members(gi), ni, j, groups_j.members(gj), nj) >
              budget_columns) {
        hand_over();
        for (const FormedBlockPair p : formed) s.columns(p.bi, p.bj) = BlockPairColumns::not_computed;
        formed.clear();
        ncol = 0;
      }
      for (const int bi : groups_i.members(gi)) {
        if (bi >= ni || screening.skip_row(i, bi, call)) continue;
        const int last = screening.row_length(bi, nj);
        for (const int bj : groups_j.members(gj)) {
          double pair_scale = 1.0;
          if (bj >= last || !screening.select(i, bi, j, bj, call, pair_scale)) continue;
          if (screening.primitive_pairs(i, bi, j, bj, r2, pair_scale, call) == 0) continue;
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
          formed.push_back({bi, bj});
          shared.add(a, b, s.pairs, ncol);
          ncol += a.type * b.type;
        }
      }
    }
  // No list outlives the atom pair: at one centre the lists of every atom have P = 0, and
  // another atom's would match.
  hand_over();
  if (call.cpu != nullptr) TIME4(*call.cpu);
}

/// The grouped loop with the whole atom pair in the buffer, as the plain loop leaves it.
template <bool OneCentre, class Screening>
void grouped_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                   Screening& screening, const ExponentGroups& groups_i, const ExponentGroups& groups_j,
                   SharedList& shared) {
  grouped_pairs<OneCentre>(i, j, r2, call, screening, groups_i, groups_j, shared, whole_atom_pair,
                           [](std::span<const FormedBlockPair>) {});
}

}  // namespace torvex
