/*
 * Keeps a set of R columns and a set of Q columns for each grid block of a superblock, addressed
 * by 1-based block number. The set-up methods empty a block's columns before refilling them,
 * RMAXIB needs R columns that are already filled, and IGENSET gives the R and Q pair of one block
 * to its user.
 */
#include "pseudospectral/scf_side/superblock_space.hpp"

#include <algorithm>
#include <cmath>

#include "pseudospectral/grid_values/q_matrices.hpp"
#include "pseudospectral/scf_side/fitted_density.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

// At least one set of each is made, so block 1 is accepted even for nsb = 0.
SuperblockSpace::SuperblockSpace(int nsb, const std::vector<int>& blocks_per_atom)
    : r_(to_size(std::max(nsb, 1)), GridBlockColumns(blocks_per_atom)),
      q_(to_size(std::max(nsb, 1)), GridBlockColumns(blocks_per_atom)) {}

SuperblockSpace SuperblockSpace::GETJQRSPACE(int nsb, const std::vector<int>& blocks_per_atom) {
  return SuperblockSpace(nsb, blocks_per_atom);
}

// Leaves no blocks at all, so a later access through checked() ends in the fatal message for every
// i.
void SuperblockSpace::FREEQRSPACE() {
  r_.clear();
  q_.clear();
}

GridBlockColumns& SuperblockSpace::checked(std::vector<GridBlockColumns>& columns, int i) {
  if (i < 1 || i > static_cast<int>(columns.size()))
    fatal(" grid block", i, " outside the superblock of", static_cast<int>(columns.size()), " blocks");
  return columns[to_size(i - 1)];
}

void SuperblockSpace::ZSETRMATB(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
                                int i) {
  GridBlockColumns& r = checked(r_, i);
  // The same slot serves one superblock after another, so its old columns are dropped first.
  r.clear();
  ZSETRMAT(basis, points, primitive_cutoff, r);  // the basis set's monomial room, then SETRMAT
}

void SuperblockSpace::SETRMATB(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
                               MonomialTable& T, int latmx, int i) {
  GridBlockColumns& r = checked(r_, i);
  r.clear();
  SETRMAT(basis, points, primitive_cutoff, T, latmx, r);
}

void SuperblockSpace::RMAXIB(int npts, int i) {
  RMAXI(checked(r_, i), npts);
}

void SuperblockSpace::INQMATB(int unit_number, const std::vector<std::vector<int>>& shell_types, int i) {
  GridBlockColumns& q = checked(q_, i);
  q.clear();
  INQMAT(unit_number, shell_types, q, "inqmatb");
}

SuperblockSpace::BlockImage SuperblockSpace::IGENSET(int i) {
  return {checked(r_, i), checked(q_, i)};
}

SuperblockSpace::BlockImage SuperblockSpace::IGENSETHF(int pass, int i, int npts, SuperblockVectors& vectors,
                                                       int print) {
  const BlockImage image = IGENSET(i);
  // The image is the same either way; pass 0 with print 2 or more merely adds the sums below.
  if (pass != 0 || print < 2) return image;
  SuperblockFittedColumns levels(vectors, i, npts);
  for (int ih = 1; ih <= vectors.slots(); ++ih)
    for (int level = 1; level <= 5; ++level) {
      // Sums magnitudes, so values of opposite sign do not cancel: 3 and -3 print as 6. Levels 1
      // to 5 are looked up as 51 to 55.
      double sum = 0;
      for (double v : levels.find(ih, 50 + level)) sum += std::abs(v);
      out().list(" sum qdrx(ig,i,ih) ", level, ih, sum);
    }
  return image;
}

}  // namespace torvex
