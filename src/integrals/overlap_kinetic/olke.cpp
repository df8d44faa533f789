/*
 * Drives the overlap and kinetic energy calculation class pair by class pair. OLKE takes the class
 * limits from GETLMAX, sizes a batch with olke_batch, gets the component pairs from PROLE and
 * hands them to KEAB and, for even la + lb, to KEAA. In triangle mode only lb <= la is computed,
 * and FOLKE fills the other half after the last class pair is done.
 */
#include "integrals/overlap_kinetic/olke.hpp"

#include <algorithm>
#include <cmath>

#include "basis/block.hpp"
#include "integrals/overlap_kinetic/class_pair_buckets.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

ClassMaxima GETLMAX(const OverlapShellList& list) {
  ClassMaxima maxima;
  auto scan = [](const OverlapSide& side, int& lmax, std::array<int, max_overlap_l + 1>& max_primitives) {
    for (const auto& atom_blocks : side.blocks) {
      for (const OverlapBlock& block : atom_blocks) {
        // This test must come before the slot lookup, because max_primitives ends at
        // max_overlap_l.
        if (block.l > max_overlap_l) fatal(" sorry, olap/ke code dimensioned up to (k|k)");
        // A derivative block without a class here matches no class pair and stays out of the maxima.
        if (block.l < 0) continue;
        lmax = std::max(lmax, block.l);
        int& slot = max_primitives[to_size(block.l)];
        slot = std::max(slot, block.primitives());
      }
    }
  };
  scan(list.a, maxima.lmax_a, maxima.max_primitives_a);
  scan(list.b, maxima.lmax_b, maxima.max_primitives_b);
  return maxima;
}

OlkeBatch olke_batch(int la, int lb, std::int64_t max_pairs, std::int64_t memory_words,
                     const ComponentTables& tables) {
  OlkeBatch batch;
  batch.pairs_per_block_pair = max_pairs;
  const std::int64_t nci = tables[to_size(la)].count, ncj = tables[to_size(lb)].count;
  // With la = 1, lb = 0 and P = 3 the cost is 2*3 + 6*2 + 27 = 45 words per primitive pair.
  batch.cost = 2 * nci * ncj + 6 * std::int64_t{la + 1} * (lb + 1) + 9 * max_pairs;
  // In that example 1,000,000 words give t = 1,000,000 / 135 = 7407 and a length of 22221. The
  // lower bound of 1 keeps room for one full block pair even when memory_words is too small for
  // it. The tail words come on top of this quota. max_pairs must not be zero.
  const std::int64_t t = std::max<std::int64_t>(1, memory_words / (max_pairs * batch.cost));
  batch.length = t * max_pairs;
  return batch;
}

void OLKE(const OverlapKineticInput& input, MatrixView overlap, MatrixView kinetic, AtomRange a_atoms,
          AtomRange b_atoms, bool triangle) {
  const ClassMaxima maxima = GETLMAX(input.list);
  // The intersection of both ranges: {0, 3} and {2, 5} give {2, 3}. Disjoint ranges give first >
  // last, which is an empty range.
  const AtomRange one_centre{std::max(a_atoms.first, b_atoms.first), std::min(a_atoms.last, b_atoms.last)};
  for (int la = 0; la <= maxima.lmax_a; ++la) {
    const int lb_end = triangle ? la : maxima.lmax_b;
    for (int lb = 0; lb <= lb_end; ++lb) {
      const std::int64_t max_pairs =
          std::int64_t{maxima.max_primitives_a[to_size(la)]} * maxima.max_primitives_b[to_size(lb)];
      // A class without blocks on one side has nothing to compute, and olke_batch would divide by
      // zero.
      if (max_pairs == 0) continue;
      const OlkeBatch batch = olke_batch(la, lb, max_pairs, input.settings.memory_words, input.components);
      ClassPairWork work(la, lb, batch, input.components, true);
      const ComponentPairList list = PROLE(la, lb, input.components);
      KEAB(work, input, list, overlap, kinetic, a_atoms, b_atoms, triangle);
      // Odd la + lb: every one-centre integral vanishes by parity.
      if ((la + lb) % 2 == 0) KEAA(work, input, list, overlap, kinetic, one_centre, triangle);
    }
  }
  if (triangle) FOLKE(input.list, a_atoms, maxima.lmax_a, overlap, kinetic);
}

// Lower here means by class, then atom, then block, not by matrix index. A p block is thus always
// the source for its pair with an s block, wherever the two sit in the matrix. Offsets of side a
// serve for rows and columns, so both sides must list the same blocks.
void FOLKE(const OverlapShellList& list, AtomRange atoms, int lmax, MatrixView overlap, MatrixView kinetic) {
  const OverlapSide& side = list.a;
  for (int la = 0; la <= lmax; ++la) {
    for (int lb = 0; lb <= la; ++lb) {
      const int na = cartesian_count(la), nb = cartesian_count(lb);
      for (int k = atoms.first; k <= atoms.last; ++k) {
        for (int l = atoms.first; l <= atoms.last; ++l) {
          if (la == lb && k < l) continue;
          const auto& k_blocks = side.blocks[to_size(k)];
          const auto& l_blocks = side.blocks[to_size(l)];
          for (std::size_t m = 0; m < k_blocks.size(); ++m) {
            if (k_blocks[m].l != la) continue;
            for (std::size_t t = 0; t < l_blocks.size(); ++t) {
              if (l_blocks[t].l != lb) continue;
              // Within one atom and class only the later block is copied from; a block paired with
              // itself is left as computed.
              if (la == lb && k == l && t >= m) continue;
              const int row0 = k_blocks[m].offset, col0 = l_blocks[t].offset;
              for (int b = 0; b < na; ++b) {
                for (int g = 0; g < nb; ++g) {
                  overlap(col0 + g, row0 + b) = overlap(row0 + b, col0 + g);
                  kinetic(col0 + g, row0 + b) = kinetic(row0 + b, col0 + g);
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace torvex
