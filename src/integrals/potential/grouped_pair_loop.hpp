#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "integrals/potential/boys_interpolants.hpp"
#include "integrals/potential/pair_loop.hpp"

// The pair loop of a shell set with derivative blocks. A derivative block has the exponents of the
// basis block it was made from (l + 1 with 2a c, l - 1 with -c), and the primitive-pair list of
// a block pair depends on the exponents alone, so a basis block pair and the pairs of its
// derivative blocks share one list, one point geometry P - C, one set of point runs and the same
// Boys table reads. The loop evaluates the block pairs of one exponent pair one after the other and
// forms these once for them; the integrals are those of `pair_loop`, bit for bit, in another
// buffer order.
namespace torvex {

/// Per block of an atom, its exponent group: the first block of the atom with the same exponents
/// (the block itself when none before it has them).
std::vector<int> exponent_groups(std::span<const Block> blocks);

/// What the grouped loop keeps of the last list of an atom pair whose geometry is at the front of
/// the work array: the list's exponent sums and product centres, which are all that the geometry
/// and the runs read of it besides the atoms and the points.
class SharedGeometry {
 public:
  /// The list in `pairs` has the geometry in place.
  bool matches(const PrimitivePairs& pairs) const;
  void keep(const PrimitivePairs& pairs);

 private:
  int count_ = -1;
  std::array<double, max_primitive_pairs> p_;
  std::array<std::array<double, max_primitive_pairs>, 3> centre_;
};

/// `pair_loop` in the order of the exponent groups (group_i[bi], group_j[bj]), the blocks of one
/// group pair in the loop's own order within it, with the geometry and runs formed once per
/// primitive-pair list: a block pair whose list equals the one before it keeps its geometry and
/// the table reads in `interpolants` (the caller's scratch). The check sums need the loop's order:
/// with them printed it is `pair_loop` itself.
template <bool OneCentre, class Screening>
void grouped_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                   Screening& screening, std::span<const int> group_i, std::span<const int> group_j,
                   BoysInterpolants& interpolants) {
  if (call.settings.check_print_level >= 2) {
    point_set_pairs<OneCentre>(i, j, r2, call, screening);
    return;
  }
  if (call.cpu != nullptr) TIME4(*call.cpu);
  PairLoopScratch& s = call.scratch;
  const int ni = detail::block_limit(i, call.shells), nj = detail::block_limit(j, call.shells);
  s.columns.clear(ni, nj);
  screening.begin(i, j, r2, call);
  struct Selected {
    int bi, bj;
    double pair_scale;
  };
  std::array<Selected, std::size_t{max_blocks_per_atom} * max_blocks_per_atom> selected;
  std::size_t count = 0;
  for (int bi = 0; bi < ni; ++bi) {
    if (screening.skip_row(i, bi, call)) continue;
    const int last = screening.row_length(bi, nj);
    for (int bj = 0; bj < last; ++bj) {
      double pair_scale = 1.0;
      if (screening.select(i, bi, j, bj, call, pair_scale)) selected[count++] = {bi, bj, pair_scale};
    }
  }
  // By group pair, then in the loop's order (bi, bj): a sort that needs no buffer.
  const auto order = [&](const Selected& x) {
    return std::array{group_i[to_size(x.bi)], group_j[to_size(x.bj)], x.bi, x.bj};
  };
  std::sort(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(count),
            [&](const Selected& x, const Selected& y) { return order(x) < order(y); });
  // Geometry left by an earlier atom pair is never taken: at one centre it is the atom's.
  SharedGeometry shared;
  int ncol = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const auto [bi, bj, pair_scale] = selected[n];
    if (screening.primitive_pairs(i, bi, j, bj, r2, pair_scale, call) == 0) continue;
    if (!shared.matches(s.pairs)) {
      detail::block_pair_geometry<OneCentre>(i, j, call);
      shared.keep(s.pairs);
      interpolants.forget();
    }
    detail::block_pair_kernel<OneCentre>(i, bi, j, bj, call, ncol, &interpolants);
    ncol += i.blocks[to_size(bi)].type * j.blocks[to_size(bj)].type;
  }
  if (call.cpu != nullptr) TIME4(*call.cpu);
}

}  // namespace torvex
