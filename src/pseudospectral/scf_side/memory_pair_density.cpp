/*
 * Density blocks of an atom pair are picked out of one atom's density row and packed into a short
 * buffer whose layout a block index fixes. The index is built beforehand from the density matrix
 * and gives each kept block a 1-based position, with 0 for a dropped one. The buffer is then sized
 * from that index and filled by the one-centre or the two-centre copy. Sizing and copying both
 * follow the index, so a row must come with the index built for its own density.
 */
#include "pseudospectral/scf_side/memory_pair_density.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/potential/frame_rotation.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

/// Copies f times the slot (b of i, c of atom k) of the row into the buffer at `at` (1-based).
void copy_slot(std::span<const double> row, const AtomRow& layout, int b, int c, int k, int size, double f,
               std::span<double> buffer, int at) {
  const auto from = row.subspan(to_size(layout.offset(b, c, k)), to_size(size));
  // Positions count from 1 because 0 marks a dropped block, so at = 1 writes from buffer[0].
  const auto to = buffer.subspan(to_size(at - 1), to_size(size));
  std::ranges::transform(from, to.begin(), [f](double v) { return f * v; });
}

}  // namespace

void DENTSTDIA(const BuildBlocks& blocks, PotentialFrame frame, int i, int j, std::span<const double> row,
               const AtomRow& layout, const DensityIndex& inden, std::span<double> buffer) {
  const bool turn = frame == PotentialFrame::diatomic;
  PairRotation rotation;
  if (turn) rotation = ROTRD(blocks.atoms(), i, j);
  for (int b = 1; b <= blocks.basis_blocks(i); ++b)
    for (int c = 1; c <= blocks.basis_blocks(j); ++c) {
      const int at = inden(b, c, i, j);
      if (at == 0) continue;
      const int ni = blocks.functions(i, b), nj = blocks.functions(j, c);
      copy_slot(row, layout, b, c, j, ni * nj, 2.0, buffer, at);
      // The turn works on the buffer's copy, so the row keeps its own frame for later pairs.
      if (turn) MF2DFBL(ni, nj, buffer.subspan(to_size(at - 1), to_size(ni * nj)), rotation);
    }
}

void DENTSTA(const BuildBlocks& blocks, int i, std::span<const double> row, const AtomRow& layout,
             const DensityIndex& inden, std::span<double> buffer) {
  for (int b = 1; b <= blocks.basis_blocks(i); ++b)
    for (int c = 1; c <= b; ++c) {
      const int at = inden(b, c, i, i);
      if (at == 0) continue;
      // A diagonal block already holds both (r, s) and (s, r); only blocks with c < b also stand
      // for a transpose.
      copy_slot(row, layout, b, c, i, blocks.functions(i, b) * blocks.functions(i, c), b == c ? 1.0 : 2.0,
                buffer, at);
    }
}

DensityIndex memory_density_index(const JobState& job, const BuildBlocks& blocks, ConstMatrixView D) {
  DensityIndex inden(std::max(blocks.largest_block_count(), 1), blocks.atoms());
  const double cut = job.keycut_settings[KeycutSetting::density_cutoff];
  for (int i = 1; i <= blocks.atoms(); ++i)
    for (int j = 1; j <= i; ++j) {
      if (i != j && job.rcut_table.pair_skip_flags(to_size(i), to_size(j)) == 1) continue;
      // Positions restart for each pair, since a buffer holds one pair alone.
      int next = 1;
      for (int b = 1; b <= blocks.basis_blocks(i); ++b)
        for (int c = 1; c <= (i == j ? b : blocks.basis_blocks(j)); ++c) {
          const int ni = blocks.functions(i, b), nj = blocks.functions(j, c);
          const int fi = blocks.first_function(i) + blocks.block_offset(i, b);
          const int fj = blocks.first_function(j) + blocks.block_offset(j, c);
          // The factor enters before the cutoff test: with f = 2 and a cutoff of 1e-6, an element
          // of 6e-7 keeps its block.
          const double f = pair_block_factor(i, j, b, c);
          bool kept = false;
          for (int s = 0; s < nj && !kept; ++s)
            for (int r = 0; r < ni && !kept; ++r)
              kept = std::abs(f * D(to_size(fi + r), to_size(fj + s))) > cut;
          if (!kept) continue;
          inden(b, c, i, j) = inden(c, b, j, i) = next;
          // Kept blocks are packed without gaps: a 3 x 6 block at 1 puts the next at 19.
          next += ni * nj;
        }
    }
  return inden;
}

PairDensity row_pair_density(const BuildBlocks& blocks, PotentialFrame frame, int i, int j,
                             std::span<const double> row, const DensityIndex& inden) {
  PairDensity pair{i, j, blocks.blocks(i), blocks.blocks(j), {}, {}};
  pair.index.assign(to_size(pair.rows * pair.columns), 0);
  int words = 0;
  for (int b = 1; b <= blocks.basis_blocks(i); ++b)
    for (int c = 1; c <= (i == j ? b : blocks.basis_blocks(j)); ++c) {
      const int at = inden(b, c, i, j);
      if (at == 0) continue;
      pair.at(b, c) = at;
      // The length is the furthest end of a kept block: 3 x 3 functions at 19 need 18 + 9 = 27
      // words.
      words = std::max(words, at - 1 + blocks.functions(i, b) * blocks.functions(j, c));
    }
  pair.values.assign(to_size(words), 0.0);
  const AtomRow layout = BLIND(blocks, i);
  // A longer row is accepted, as a caller may pass everything from atom i's offset to the end of
  // its storage.
  if (static_cast<int>(row.size()) < layout.length())
    fatal(" density row of atom", i, "holds", row.size(), "words, its layout", layout.length());
  if (i == j)
    DENTSTA(blocks, i, row, layout, inden, pair.values);
  else
    DENTSTDIA(blocks, frame, i, j, row, layout, inden, pair.values);
  return pair;
}

}  // namespace torvex
