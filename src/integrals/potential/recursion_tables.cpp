/*
 * Sizes the work area of the potential integrals from the blocks present and fills the index
 * tables that their recursions look up. NAISIZE first runs NAISIZ1, which scans the block pairs
 * for the highest angular momenta and largest buffers, lays out the level area and calls NAIREC
 * with the highest total found. NAISIZE then raises the column count where a diatomic-frame kernel
 * needs more. The exponents in sizes.tables.components have to be filled beforehand, because
 * NAIREC derives its tables from them.
 */
#include "integrals/potential/recursion_tables.hpp"

#include <algorithm>

#include "integrals/potential/diatomic_kernels.hpp"
#include "integrals/potential/potential_errors.hpp"

namespace torvex {

int RecursionTables::component(int ex, int ey, int ez) const {
  // An argument of -1 is normal here, since NAIREC also lowers exponents that are 0; without the
  // test it would address another component's cell.
  if (ex < 0 || ey < 0 || ez < 0 || ex > 17 || ey > 17 || ez > 17) return -1;
  return index_[ex + 18 * (ey + 18 * ez)];
}

void NAIREC(RecursionTables& t, int highest_l) {
  t.highest_l = highest_l;
  t.index_.fill(-1);
  for (int l = 0; l <= highest_l; ++l) {
    for (int c = 0; c < cartesian_count(l); ++c) {
      const auto& e = t.components.exponents[l][c];
      // The exponents sum to the degree, so one table serves all degrees: (1, 0, 2) goes to 1 + 18
      // * (0 + 18 * 2) = 649. It has to be complete before the next loop, whose raised lookups
      // refer to degree l + 1.
      t.index_[e[0] + 18 * (e[1] + 18 * e[2])] = c;
    }
  }
  for (int l = 0; l <= highest_l; ++l) {
    for (int c = 0; c < cartesian_count(l); ++c) {
      const auto e = t.components.exponents[l][c];
      for (int d = 0; d < 3; ++d) {
        auto lowered = e;
        --lowered[d];
        t.lower[l][c][d] = l > 0 ? t.component(lowered[0], lowered[1], lowered[2]) : -1;
        auto raised = e;
        ++raised[d];
        t.raise[l][c][d] = l < highest_l ? t.component(raised[0], raised[1], raised[2]) : -1;
      }
      // The recursion direction: the first axis with exponent 1, else the first above 1 (x for s).
      const auto one = std::find(e.begin(), e.end(), 1);
      // (2, 1, 0) takes y for its power 1, (2, 0, 3) takes x, and (0, 0, 0) finds neither and
      // falls back to 0.
      const auto above = std::find_if(e.begin(), e.end(), [](int n) { return n > 1; });
      const auto axis = one != e.end() ? one : above;
      t.direction[l][c] = axis != e.end() ? static_cast<int>(axis - e.begin()) : 0;
    }
  }
}

namespace {

[[noreturn]] void total_l_too_high() {
  fatal_lines(" sorry, nuclear attraction integrals only", " coded up to total angular momentum 17");
}

}  // namespace

void NAISIZ1(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes) {
  std::array<long, max_total_l + 1> level_size{};
  int max_l = -1, max_total = -1;  // -1: no blocks
  long max_pairs = 0;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    for (const Block& first : atoms[a]) {
      for (std::size_t b = 0; b <= a; ++b) {
        for (const Block& second : atoms[b]) {
          const int la = angular_l(first), lb = angular_l(second);
          max_l = std::max({max_l, la, lb});
          const int total = la + lb;
          // Has to precede the loop over l, which would otherwise run past the end of level_size.
          if (total > max_total_l) total_l_too_high();
          max_total = std::max(max_total, total);
          const long pairs = static_cast<long>(first.primitives()) * static_cast<long>(second.primitives());
          max_pairs = std::max(max_pairs, pairs);
          // For a d with a p block total is 3, so degree 1 takes 3 components * (3 - 1 + 1) = 9
          // columns per primitive pair.
          for (int l = 0; l <= total; ++l)
            level_size[l] = std::max(level_size[l], pairs * cartesian_count(l) * (total - l + 1));
        }
      }
    }
  }

  LevelOffsets& o = sizes.offsets;
  o.o1 = 0;
  for (int l = 0; l <= max_total; ++l) o.o1 += cartesian_count(l);
  // Degrees 0, 3, 6, ... share the first buffer, 1, 4, 7, ... the second, 2, 5, 8, ... the third.
  std::array<long, 3> largest{};
  for (int l = 0; l <= max_total; ++l) largest[l % 3] = std::max(largest[l % 3], level_size[l]);
  o.o2 = o.o1 + static_cast<int>(largest[0]);
  o.o3 = o.o2 + static_cast<int>(largest[1]);
  o.o4 = o.o3 + static_cast<int>(largest[2]);

  // Horizontal blocks (la|lb) for la = max l .. max total - lb: even lb in R1, odd lb in R2.
  auto horizontal = [&](int lb) {
    int sum = 0;
    // A block is also paired with itself, so max_total is 2 * max_l and the range is not empty.
    // For max_l = 2, lb = 0, 1, 2 give 31, 48 and 36 columns.
    for (int la = max_l; la <= max_total - lb; ++la) sum += cartesian_count(la);
    return cartesian_count(lb) * sum;
  };
  // R1 starts at column 0 like the contracted sums and is at least as long; with max_l = 2, o1 =
  // 35, o5 = 36 and o6 = 84.
  int even = o.o1, odd = 0;
  for (int lb = 0; lb <= max_l; ++lb) {
    if (lb % 2 == 0)
      even = std::max(even, horizontal(lb));
    else
      odd = std::max(odd, horizontal(lb));
  }
  o.o5 = even;
  o.o6 = o.o5 + odd;

  // In front of the level area: 4 columns per primitive pair at two centres, 5 at one centre.
  const long front = std::max(4 * max_pairs, 5L);
  // The level buffers and the horizontal regions overlie each other, so the larger end counts and
  // not their sum.
  sizes.molecular_frame_columns = static_cast<int>(std::max(o.o4, o.o6) + front);
  NAIREC(sizes.tables, max_total);
}

void NAISIZE(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes) {
  NAISIZ1(atoms, sizes);
  // Largest contraction length of each block type that the bond-frame kernels serve.
  constexpr std::array<int, 5> types{1, 3, 4, 6, 10};
  std::array<long, 5> longest{};
  for (const auto& blocks : atoms)
    for (const Block& block : blocks)
      for (std::size_t t = 0; t < types.size(); ++t)
        if (block.type == types[t]) longest[t] = std::max(longest[t], static_cast<long>(block.primitives()));
  long columns = sizes.molecular_frame_columns;
  for (std::size_t a = 0; a < types.size(); ++a) {
    for (std::size_t b = 0; b < types.size(); ++b) {
      const int ta = types[a], tb = types[b];
      // Each unordered pair of types is taken once, except that 3 with 4 is taken in both orders
      // and 10 with 10 not at all.
      const bool centre_first = ta > tb || (ta == tb && ta != 10) || (ta == 3 && tb == 4);
      if (!centre_first) continue;
      columns = std::max(columns, bond_frame::bond_frame_work_columns(ta, tb, longest[a] * longest[b]));
    }
  }
  sizes.columns = static_cast<int>(columns);
}

}  // namespace torvex
