/*
 * Adds the attraction of a set of point charges to a one-electron matrix. Points are taken in
 * batches; for each batch and atom pair the integrals go into one shared buffer, are contracted
 * with the charges into small blocks, and are added to the matrix. Buffer and column table are
 * reused by the next atom pair, so contraction has to follow each integral call directly.
 */
#include "integrals/potential/point_set_driver.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "integrals/potential/potential_errors.hpp"
#include "numerics/blas.hpp"

namespace torvex {

void COPYIT(int ni, int nj, const double* buf, int offi, int offj, MatrixView h, bool mirror) {
  for (int c = 0; c < ni; ++c)
    for (int k = 0; k < nj; ++k) h(offi + c, offj + k) += buf[c + ni * k];
  // The copy waits until the whole block is summed: in a diagonal block source and target overlap,
  // and an element copied early would receive its own addition on top. Whatever the mirrored
  // element held before is overwritten.
  if (mirror) {
    for (int c = 0; c < ni; ++c)
      for (int k = 0; k < nj; ++k) h(offj + k, offi + c) = h(offi + c, offj + k);
  }
}

void ORK(const PointSetRequest& request, const AtomShells& i, const AtomShells& j, int np, const double* ints,
         const BlockPairColumns& columns, const double* qs, MatrixView h) {
  const bool same = i.atom == j.atom;
  const bool mirror = !request.symmetry_shortcut || same;
  // One-centre integrals are computed without the bond frame, so they are never rotated back.
  const bool rotate = request.frame == PotentialFrame::diatomic && !same;
  // The largest block pair within the total angular momentum 16: two blocks of 45 components.
  double block[45 * 45];
  for (int bi = 0; bi < i.basis_blocks; ++bi) {
    const Block& a = i.blocks[bi];
    const int nj = same ? bi + 1 : j.basis_blocks;
    for (int bj = 0; bj < nj; ++bj) {
      const int c = columns(bi, bj);
      if (c == BlockPairColumns::not_computed) continue;
      const Block& b = j.blocks[bj];
      const int n = a.type * b.type;
      // The buffer's column stride stays at the full batch size even when np is smaller, and the
      // zero factor overwrites the previous block.
      SGEMV('t', np, n, -1.0, ints + static_cast<std::ptrdiff_t>(batch_points) * c, batch_points, qs, 1, 0.0,
            block, 1);
      if (rotate) request.diatomic->to_molecular_frame(a.type, b.type, {block, static_cast<std::size_t>(n)});
      COPYIT(a.type, b.type, block, a.first_function, b.first_function, h, mirror);
    }
  }
}

void NAI(const PointSetRequest& request, const PointSet& points, MatrixView h, std::span<double> ints,
         std::span<double> work) {
  const PointSetBasis& basis = request.basis;
  const int natoms = static_cast<int>(basis.atoms.size());
  const int mode = points.count > 500 ? 2 : 1;
  if (request.frame == PotentialFrame::diatomic && request.diatomic == nullptr)
    fatal_lines(" the diatomic frame is not available for the potential integrals");
  auto batch = std::make_unique<PointBatch>();
  BatchAtomNearest distances;
  auto scratch = std::make_unique<PairLoopScratch>();
  std::vector<Point> centres(static_cast<std::size_t>(natoms));
  for (int a = 0; a < natoms; ++a) centres[a] = basis.atoms[a].centre;
  const GridSelection grid;
  // The call holds references to the batch, distances and scratch, so refilling those objects in
  // place for each batch is enough; 300 points run as 128, 128 and 44.
  const PairLoopCall call{*batch, distances, mode,        request.shells, request.settings,
                          grid,   *scratch,  ints.data(), work.data(),    request.cpu};
  alignas(64) double qs[batch_points];
  const int ld = points.leading_dimension;
  for (int offset = 0; offset < points.count; offset += batch_points) {
    const int nb = std::min(points.count - offset, batch_points);
    for (int k = 0; k < nb; ++k) {
      batch->x[k] = points.xyz[offset + k];
      batch->y[k] = points.xyz[offset + k + ld];
      batch->z[k] = points.xyz[offset + k + 2 * ld];
    }
    set_point_groups(*batch, nb, request.group_length);
    distances = batch_distances(*batch, centres);
    for (int i = 0; i < natoms; ++i) {
      if (basis.atom_flag[i] == 0) continue;
      // The weights are read only with the shortcut; without it they may be empty.
      if (request.symmetry_shortcut && basis.atom_weight[i] <= 0.0) continue;
      const double scale = request.symmetry_shortcut ? basis.atom_weight[i] : 1.0;
      for (int k = 0; k < nb; ++k) qs[k] = scale * points.charges[offset + k];
      // Without the shortcut each unordered pair is visited once and mirrored. With it, each kept
      // row runs over all atoms, so off-diagonal pairs are not mirrored.
      const int last = request.symmetry_shortcut ? natoms - 1 : i;
      for (int j = 0; j <= last; ++j) {
        if (basis.atom_flag[j] == 0) continue;
        if (basis.pair_skip[i + PointSetBasis::pair_leading_dimension * j] == 1) continue;
        const AtomShells& ai = basis.atoms[i];
        const AtomShells& aj = basis.atoms[j];
        if (i == j) {
          NAIAT(ai, call);
        } else if (request.frame == PotentialFrame::molecular) {
          NAIMF(ai, aj, basis.pair_r2[i + PointSetBasis::pair_leading_dimension * j], call);
        } else {
          request.diatomic->integrals(ai, aj, call);
        }
        ORK(request, ai, aj, nb, ints.data(), scratch->columns, qs, h);
      }
    }
  }
  // Folding needs the complete sum, so it runs once, after the last batch.
  if (request.symmetry_shortcut && request.fold) request.fold(h);
}

}  // namespace torvex
