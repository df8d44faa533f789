/*
 * Evaluates the electrostatic potential of a density at the points of one grid block, one atom
 * pair at a time. For each pair with i >= j, NAIAT or NAIMF fills a shared integral buffer, and
 * add_pair_potential at once contracts it with the density into u. The buffer and the scratch that
 * tells which columns belong to which block pair are reused, so the contraction has to come before
 * the next pair's integrals. Each unordered pair is visited once and doubled, which is right only
 * for a symmetric density.
 */
#include "pseudospectral/scf_side/coulomb_potential.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "grid_kernels/coulomb_kernels.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/potential_job.hpp"
#include "pseudospectral/grid_potential_settings.hpp"
#include "pseudospectral/scf_side/memory_pair_density.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/setup/density_vectors.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

namespace {

constexpr int density_weighted_by_a_thousandth = 1;  // vorna_state_flag 1

/// The points of a grid block in its point groups.
std::unique_ptr<PointBatch> block_points(const GridBlockRecord& block) {
  auto batch = std::make_unique<PointBatch>();
  batch->count = block.npts;
  std::copy_n(block.x.begin(), block.npts, batch->x.begin());
  std::copy_n(block.y.begin(), block.npts, batch->y.begin());
  std::copy_n(block.z.begin(), block.npts, batch->z.begin());
  batch->group_count = block.ngroup;
  batch->group_end[0] = 0;
  // group_end has one entry more than there are groups, so group d runs from group_end[d] to
  // group_end[d + 1]. With last = {40, 100} the bounds become 0, 40, 100.
  for (int d = 0; d < block.ngroup; ++d) batch->group_end[to_size(d + 1)] = block.last[to_size(d)];
  return batch;
}

/// The most functions of any atom: the pair integrals of two such atoms fill the widest column set.
int most_atom_functions(const PotentialAtoms& atoms) {
  int most = 0;
  for (const AtomShells& a : atoms.atoms) {
    int functions = 0;
    for (int b = 0; b < a.block_count(); ++b) functions += a.blocks[to_size(b)].type;
    most = std::max(most, functions);
  }
  return most;
}

/// u += sum f D A over the computed block pairs of atoms a and b, f = 2 where the block pair
/// stands for both orders; `ints` holds the pair integrals at the npts points by column.
void add_pair_potential(const AtomShells& a, const AtomShells& b, bool same_atom,
                        const PairLoopScratch& scratch, std::span<const double> ints, ConstMatrixView density,
                        std::span<double> u) {
  // On one atom only bj <= bi is visited, so three blocks give six pairs: three diagonal ones with
  // f = 1 and three others with f = 2. Two different atoms use all block combinations, each with f
  // = 2, because the caller never presents the atoms in the reverse order.
  for (int bi = 0; bi < a.block_count(); ++bi)
    for (int bj = 0; bj < (same_atom ? bi + 1 : b.block_count()); ++bj) {
      const int column = scratch.columns(bi, bj);
      // A block pair the integral step left out has no column in the buffer; reading on would use
      // values of another pair.
      if (column == BlockPairColumns::not_computed) continue;
      const Block& first = a.blocks[to_size(bi)];
      const Block& second = b.blocks[to_size(bj)];
      const int ni = first.type, nj = second.type;
      std::vector<double> pair(to_size(ni * nj));
      const double f = !same_atom || bj < bi ? 2.0 : 1.0;
      // The function of the first block runs fastest, so the weight of (c, d) sits at c + ni * d.
      // This must match the order of the integral columns, since both are summed by the same
      // index.
      for (int d = 0; d < nj; ++d)
        for (int c = 0; c < ni; ++c)
          pair[to_size(c + ni * d)] =
              f * density(to_size(first.first_function + c), to_size(second.first_function + d));
      // The view has npts rows but a column spacing of batch_points, because the buffer is laid
      // out for a full batch even when the block has fewer points.
      JOPXX(u,
            ConstMatrixView(ints.data() + to_size(batch_points) * to_size(column), u.size(), to_size(ni * nj),
                            to_size(batch_points)),
            pair);
    }
}

}  // namespace

std::vector<double> VORNAC(const JobState& job, const GridBlockRecord& block, ConstMatrixView density) {
  const auto n = to_size(job.sizes.nbf);
  // The density is indexed by absolute function numbers further down, so a matrix of another size
  // is refused before any work.
  if (density.rows() != n || density.columns() != n) fatal(" vornac: the density is not", n, " x", n);
  const PotentialAtoms atoms(job, ShellSet::basis);
  const GridPotentialSettings potential(job, atoms);

  const std::unique_ptr<PointBatch> batch = block_points(block);
  std::vector<Point> centres;
  for (const AtomShells& a : atoms.atoms) centres.push_back(a.centre);
  const BatchAtomNearest distances = batch_distances(*batch, centres);

  // The buffer is sized once for the worst pair: if the largest atom has 15 functions, 15 * 15 =
  // 225 columns are enough for every pair.
  const int most = most_atom_functions(atoms);
  std::vector<double> ints(to_size(batch_points) * to_size(most * most)),
      work(to_size(batch_points) * to_size(potential.sizes().columns));
  auto scratch = std::make_unique<PairLoopScratch>();
  GridSelection grid;
  // Values of 2 and above leave the pair scale mode at its default and skip the block maxima in
  // the pair loop.
  const bool weighted = job.int_options[IntOption::coulomb_screening] < 2;
  if (weighted) grid.pair_scale_mode = density_weighted_by_a_thousandth;

  // The pair densities and their maxima from the density rows, as the pair file would hold them.
  const BuildBlocks blocks(job);
  const JkHamPointers pointers = HAMPOINT(blocks, 1, false);
  std::vector<double> rows(static_cast<std::size_t>(pointers.one_ham_length), 0.0);
  DVECTOR2B(blocks, density, {rows, pointers.one_ham_offset, 1, 0, false});
  const DensityIndex inden = memory_density_index(job, blocks, density);

  std::vector<double> u(to_size(block.npts), 0.0);
  const int natoms = static_cast<int>(atoms.atoms.size());
  for (int i = 0; i < natoms; ++i)
    for (int j = 0; j <= i; ++j) {
      // The skip table counts atoms from 1 while the loops count from 0. An atom is never skipped
      // against itself.
      if (i != j && job.rcut_table.pair_skip_flags(to_size(i + 1), to_size(j + 1)) == 1) continue;
      const AtomShells& a = atoms.atoms[to_size(i)];
      const AtomShells& b = atoms.atoms[to_size(j)];
      BlockDensityMax maxima;
      // The maxima belong to this pair alone, so they are formed anew for each one. The row span
      // starts at atom i's offset in the packed density rows, and row_pair_density gets atom
      // numbers counted from 1.
      if (weighted && i != j) {
        const auto row = std::span<const double>(rows).subspan(
            static_cast<std::size_t>(pointers.one_ham_offset[to_size(i)]));
        maxima = DENMAX(job, blocks,
                        row_pair_density(blocks, PotentialFrame::molecular, i + 1, j + 1, row, inden));
        grid.density_max = maxima.values;
        grid.density_leading_dimension = maxima.rows;
      }
      const PairLoopCall call{*batch, distances, 0,           ShellSet::basis, potential.settings(),
                              grid,   *scratch,  ints.data(), work.data(),     nullptr};
      // One-centre pairs take their own routine, which needs no distance; two-centre pairs also
      // pass the squared distance of the centres.
      if (i == j) {
        NAIAT(a, call);
      } else {
        double r2 = 0.0;
        for (std::size_t d = 0; d < 3; ++d) r2 += (a.centre[d] - b.centre[d]) * (a.centre[d] - b.centre[d]);
        NAIMF(a, b, r2, call);
      }
      add_pair_potential(a, b, i == j, *scratch, ints, density, u);
    }
  return u;
}

}  // namespace torvex
