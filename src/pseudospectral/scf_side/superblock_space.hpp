#pragma once

#include <vector>

#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

namespace torvex {

class SuperblockVectors;

/// The basis values R and the fitting columns Q of every grid block of one superblock, held at
/// once so that the atom-by-atom passes over the superblock compute or read them once: grid block
/// i (1-based within the superblock) has its own R and Q over the molecule's (atom, block)
/// layout, 128 rows a column. A block without values on a grid block has none there (slot 0).
class SuperblockSpace {
 public:
  /// GETJQRSPACE: room for the R and Q of `nsb` grid blocks (at least 1) of a basis with
  /// `blocks_per_atom` blocks on each atom.
  static SuperblockSpace GETJQRSPACE(int nsb, const std::vector<int>& blocks_per_atom);
  /// FREEQRSPACE: every grid block's R and Q given back; the space holds no grid block after it.
  void FREEQRSPACE();

  int size() const { return static_cast<int>(r_.size()); }

  /// ZSETRMATB: the basis values of grid block i on `points`, with the screening, limits and
  /// messages of ZSETRMAT; a block none of whose primitives reaches the cut-off gets no slot.
  void ZSETRMATB(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff, int i);
  /// SETRMATB: the same with the caller's monomial table T of room `latmx` (SETRMAT's limits).
  void SETRMATB(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
                MonomialTable& T, int latmx, int i);
  /// RMAXIB: RMAXI of grid block i, the largest |R| of each block over the first npts points.
  void RMAXIB(int npts, int i);
  /// INQMATB: grid block i's slots of Q cleared, then the next record group of the grid Q file
  /// (`unit_number`) read into them as INQMAT reads it; a failed read names "inqmatb".
  void INQMATB(int unit_number, const std::vector<std::vector<int>>& shell_types, int i);

  /// What the block loop of an image works on for grid block i.
  struct BlockImage {
    GridBlockColumns& r;
    GridBlockColumns& q;
  };
  /// IGENSET: the image's R (kind 1) and Q (kind 2) of every block of every atom: grid block i's
  /// resident columns.
  BlockImage IGENSET(int i);
  /// IGENSETHF: IGENSET for the closed- and open-shell driver. Pass 1 (the density products) takes
  /// R and Q alone; pass 0 (the pair loop) also meets the block's fitted-density levels in
  /// `vectors`, and at `print` (print_levels element 195) 2 or more writes for every density ih
  /// and level l = 1..5 the sum of |v| of the level over the first npts points,
  /// " sum qdrx(ig,i,ih) " l ih sum (0 for a level not made).
  BlockImage IGENSETHF(int pass, int i, int npts, SuperblockVectors& vectors, int print);

 private:
  explicit SuperblockSpace(int nsb, const std::vector<int>& blocks_per_atom);
  GridBlockColumns& checked(std::vector<GridBlockColumns>& columns, int i);

  std::vector<GridBlockColumns> r_, q_;
};

}  // namespace torvex
