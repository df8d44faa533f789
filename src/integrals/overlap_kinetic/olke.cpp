#include "integrals/overlap_kinetic/olke.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/overlap_kinetic/class_pair_buckets.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

ClassMaxima GETLMAX(const OverlapShellList& list) {
  ClassMaxima maxima;
  auto scan = [](const OverlapSide& side, int& lmax, std::array<int, max_overlap_class>& max_primitives) {
    for (const auto& atom_blocks : side.blocks) {
      for (const OverlapBlock& block : atom_blocks) {
        if (block.class_index > max_overlap_class) fatal(" sorry, olap/ke code dimensioned up to (k|k)");
        // A derivative block without a class here matches no class pair and stays out of the maxima.
        if (block.class_index < 1) continue;
        lmax = std::max(lmax, block.class_index);
        int& slot = max_primitives[block.class_index - 1];
        slot = std::max(slot, block.primitives());
      }
    }
  };
  scan(list.a, maxima.lmax_a, maxima.max_primitives_a);
  scan(list.b, maxima.lmax_b, maxima.max_primitives_b);
  return maxima;
}

OlkeBatch olke_batch(int li, int lj, std::int64_t max_pairs, std::int64_t memory_words,
                     const ComponentTables& tables) {
  OlkeBatch batch;
  batch.pairs_per_block_pair = max_pairs;
  const std::int64_t nci = tables[li - 1].count, ncj = tables[lj - 1].count;
  batch.cost = 2 * nci * ncj + 6 * std::int64_t{li} * lj + 9 * max_pairs;
  const std::int64_t t = std::max<std::int64_t>(1, memory_words / (max_pairs * batch.cost));
  batch.length = t * max_pairs;
  return batch;
}

void OLKE(const OverlapKineticInput& input, MatrixView overlap, MatrixView kinetic, AtomRange a_atoms,
          AtomRange b_atoms, bool triangle) {
  const ClassMaxima maxima = GETLMAX(input.list);
  const AtomRange one_centre{std::max(a_atoms.first, b_atoms.first), std::min(a_atoms.last, b_atoms.last)};
  for (int li = 1; li <= maxima.lmax_a; ++li) {
    const int lj_end = triangle ? li : maxima.lmax_b;
    for (int lj = 1; lj <= lj_end; ++lj) {
      const std::int64_t max_pairs =
          std::int64_t{maxima.max_primitives_a[li - 1]} * maxima.max_primitives_b[lj - 1];
      if (max_pairs == 0) continue;
      const OlkeBatch batch = olke_batch(li, lj, max_pairs, input.settings.memory_words, input.components);
      ClassPairWork work(li, lj, batch, input.components, true);
      const ComponentPairList list = PROLE(li, lj, input.components);
      KEAB(work, input, list, overlap, kinetic, a_atoms, b_atoms, triangle);
      // Odd li + lj: every one-centre integral vanishes by parity.
      if ((li + lj) % 2 == 0) KEAA(work, input, list, overlap, kinetic, one_centre, triangle);
    }
  }
  if (triangle) FOLKE(input.list, a_atoms, maxima.lmax_a, overlap, kinetic);
}

void FOLKE(const OverlapShellList& list, AtomRange atoms, int lmax, MatrixView overlap, MatrixView kinetic) {
  const OverlapSide& side = list.a;
  const int nc[max_overlap_class] = {1, 3, 6, 10, 15, 21, 28, 36, 45};
  for (int i = 1; i <= lmax; ++i) {
    for (int j = 1; j <= i; ++j) {
      for (int k = atoms.first; k <= atoms.last; ++k) {
        for (int l = atoms.first; l <= atoms.last; ++l) {
          if (i == j && k < l) continue;
          const auto& k_blocks = side.blocks[k];
          const auto& l_blocks = side.blocks[l];
          for (std::size_t m = 0; m < k_blocks.size(); ++m) {
            if (k_blocks[m].class_index != i) continue;
            for (std::size_t t = 0; t < l_blocks.size(); ++t) {
              if (l_blocks[t].class_index != j) continue;
              if (i == j && k == l && t >= m) continue;
              const int row0 = k_blocks[m].offset, col0 = l_blocks[t].offset;
              for (int b = 0; b < nc[i - 1]; ++b) {
                for (int g = 0; g < nc[j - 1]; ++g) {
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
