/*
 * Turns a column strip of bc shell pairs into batches of equal contraction degree and passes them
 * to the batch driver. AABCN bundles the source and settings, then lets PairCollector walk atoms
 * and shells, screen each pair, count its significant primitive pairs and file it under that
 * degree. A batch reaches the sink callback as a view of the collector's own storage, so the sink
 * has to finish with it before returning. There SORTBC splits the batch into pair types, and
 * PROCBCN runs once for each of them with the batch's degree.
 */
#include "two_electron/new_aabc/aabcn_class.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "two_electron/tables/corrected_quartets.hpp"

namespace torvex {
namespace {

using Point = std::array<double, 3>;

/// One batch area: the pairs of one degree and the units they take.
struct BatchArea {
  std::vector<KetPair> pairs;
  int units = 0;
};

class PairCollector {
 public:
  PairCollector(const AabcClassInput& input, const BcPairSource& source, const AabcnBatchSink& sink)
      : in_(input), source_(source), sink_(sink) {}

  // Classes with lc above lb are left out for plain shells because run_class lets c run past b
  // when lb and lc differ, which reaches the same pairs with the larger momentum on b.
  void run() {
    for (const bool second : {false, true})
      for (int lb = 0; lb <= 4; ++lb)
        for (int lc = 0; lc <= lb; ++lc) {
          run_class(second, lb, lc);
          // The second pass also pairs the s part of an sp shell on b with a p shell on c.
          if (second && lb == 0 && lc == 0) run_class(second, 0, 1);
        }
  }

 private:
  const std::vector<PairBlock>& blocks_of(int atom) const {
    return in_.basis.kinds[static_cast<std::size_t>(in_.basis.atom_kind[static_cast<std::size_t>(atom)])]
        .blocks;
  }
  static int sp_flag(const PairBlock& block) { return static_cast<int>(block.sp); }
  /// The first pass takes plain shells only, the second also the s parts of sp shells; p parts are
  /// never taken (the expansion adds them).
  static bool admitted(bool second, const PairBlock& block, int l) {
    if (block.l != l) return false;
    const int flag = sp_flag(block);
    return second ? flag == 0 || flag == 1 : flag == 0;
  }

  void run_class(bool second, int lb, int lc) {
    // Indexed directly by degree, hence the extra element; area 0 stays empty because pairs of
    // degree 0 are skipped below.
    std::vector<BatchArea> areas(max_ket_degree + 1);
    const AabcnBatch shape{lb, lc, 0, {}};
    int largest = 0;
    const int natoms = static_cast<int>(in_.coordinates.size());
    for (int b = 0; b < natoms; ++b) {
      const std::vector<PairBlock>& blocks_b = blocks_of(b);
      // With equal momenta (b, c) and (c, b) are the same plain pair, so the first pass stops c at
      // b. The second pass needs both orders, since the sp shell may sit on either atom; SORTBC
      // then drops the duplicates.
      const int c_last = !second && lb == lc ? std::min(b, in_.strip_last_atom) : in_.strip_last_atom;
      for (int jb = 0; jb < static_cast<int>(blocks_b.size()); ++jb) {
        const PairBlock& block_b = blocks_b[static_cast<std::size_t>(jb)];
        if (!admitted(second, block_b, lb)) continue;
        const bool sp_b = sp_flag(block_b) == 1;
        for (int c = in_.strip_first_atom; c <= c_last; ++c) {
          if (c == b) continue;
          // With symmetry active only the representative atom pair is kept; bc_primitive_pairs
          // multiplies its weight into the prefactor. Both calls pass the larger atom index first.
          if (in_.symmetry.active && !in_.symmetry.represents(std::max(b, c), std::min(b, c))) continue;
          const std::vector<PairBlock>& blocks_c = blocks_of(c);
          for (int jc = 0; jc < static_cast<int>(blocks_c.size()); ++jc) {
            const PairBlock& block_c = blocks_c[static_cast<std::size_t>(jc)];
            if (!admitted(second, block_c, lc)) continue;
            const bool sp_c = sp_flag(block_c) == 1;
            // Pairs of two plain shells already went out in the first pass and would be counted
            // twice here.
            if (second && !sp_b && !sp_c) continue;
            if (second && lc > lb && !sp_b) continue;
            const double s = in_.screening.value(b, OLDBL(blocks_b, jb), c, OLDBL(blocks_c, jc));
            const bool accepted = CorrectedQuartets(in_.levels).every_ket_pair_kept() ||
                                  in_.near(b + 1, c + 1) == 1 || s >= in_.screening.first_threshold;
            if (!accepted) continue;
            if (in_.screen != nullptr &&
                !in_.screen->keeps_ket_pair(in_.screen->shell_of_block(b, OLDBL(blocks_b, jb)),
                                            in_.screen->shell_of_block(c, OLDBL(blocks_c, jc)))) {
              if (in_.screen->counts != nullptr) ++in_.screen->counts->ket_pairs_skipped;
              continue;
            }
            const KetPair pair{b, c, jb, jc, in_.screening.size_class(s)};
            int degree = 0;
            // Counted with the same enumeration that bc_primitive_pairs uses later, which ends the
            // run if its own count differs from the batch's degree.
            source_.significant_pairs(pair, [&](int, int) { ++degree; });
            // Has to come before the areas are indexed, as they end at max_ket_degree.
            if (degree > max_ket_degree) fatal("Hey !  Ncon > npcn!", degree, max_ket_degree);
            if (degree == 0) continue;
            largest = std::max(largest, degree);
            add(areas[static_cast<std::size_t>(degree)], pair, bc_batch_units(second, sp_b, sp_c), shape,
                degree);
          }
        }
      }
    }
    // Sends the partly filled areas. The areas are local to this class, so nothing carries over
    // into the next one.
    for (int d = 1; d <= largest; ++d) {
      const BatchArea& area = areas[static_cast<std::size_t>(d)];
      if (!area.pairs.empty()) sink_({shape.lb, shape.lc, d, area.pairs});
    }
  }

  /// Appends a pair; past 127 units the area goes out: whole at exactly 128, else without the new
  /// pair, which then starts the next batch.
  void add(BatchArea& area, const KetPair& pair, int units, const AabcnBatch& shape, int degree) {
    area.pairs.push_back(pair);
    area.units += units;
    // Example: an area at 126 units that receives a pair of 4 reaches 130, so the earlier pairs go
    // out with 126 units and the new pair opens the next batch with 4.
    if (area.units < max_bc_batch) return;
    if (area.units == max_bc_batch) {
      sink_({shape.lb, shape.lc, degree, area.pairs});
      area.pairs.clear();
      area.units = 0;
      return;
    }
    sink_({shape.lb, shape.lc, degree, std::span(area.pairs).first(area.pairs.size() - 1)});
    // Only after the sink has returned, because the span it was given views this vector.
    area.pairs.erase(area.pairs.begin(), area.pairs.end() - 1);
    area.units = units;
  }

  const AabcClassInput& in_;
  const BcPairSource& source_;
  const AabcnBatchSink& sink_;
};

}  // namespace

int bc_batch_units(bool second_pass, bool sp_b, bool sp_c) {
  if (!second_pass) return 1;
  // An upper bound on what SORTBC makes of the pair: sp on both atoms counts 4, while one visit
  // appends at most three entries. This keeps an expanded batch within max_bc_batch.
  return 1 + (sp_b ? 1 : 0) + (sp_c ? 1 : 0) + (sp_b && sp_c ? 1 : 0);
}

void collect_bc_batches(const AabcClassInput& input, const BcPairSource& source, const AabcnBatchSink& sink) {
  PairCollector(input, source, sink).run();
}

void AABCN(const AabcClassInput& input, const AabcnSettings& settings, TrunkArena& arena,
           const CoulombConsumer& consumer) {
  const BcPairSource source{input.basis, input.coordinates, input.cutoffs, input.symmetry, settings.tcut};
  const NewAabcInput batch_input{source,
                                 input.lists,
                                 input.levels,
                                 input.near,
                                 input.element_numbers,
                                 settings.density,
                                 settings.first_column,
                                 settings.aa_densities,
                                 false,
                                 settings.cell_entry_cap,
                                 settings.every_pair_exact,
                                 settings.trunk_words,
                                 settings.boys,
                                 settings.chooser,
                                 settings.derivative,
                                 settings.norms,
                                 settings.exchanged_density,
                                 settings.exchanged_aa_densities};
  const auto sp_flag = [&](int atom, int block) { return static_cast<int>(source.block(atom, block).sp); };
  // One buffer refilled for each category, so its contents last only until the next category
  // starts.
  std::vector<KetPair> category_pairs;
  collect_bc_batches(input, source, [&](const AabcnBatch& batch) {
    // The expansion can leave a batch empty (an s shell on b with an sp shell on c beyond it).
    for (const BcCategory& category : SORTBC(batch.lb, batch.lc, batch.pairs, sp_flag)) {
      category_pairs.clear();
      // Category entries carry the expanded block numbers but no size class, which is fetched from
      // the original pair through the batch position.
      for (const BcCategoryEntry& e : category.entries)
        category_pairs.push_back({e.b, e.c, e.block_b, e.block_c,
                                  batch.pairs[static_cast<std::size_t>(e.batch_position)].size_class});
      PROCBCN(batch_input, category_pairs, batch.degree, arena, consumer);
    }
  });
}

}  // namespace torvex
