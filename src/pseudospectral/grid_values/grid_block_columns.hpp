#pragma once

#include <vector>

#include "numerics/cache_line_vector.hpp"
#include "numerics/matrix_view.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

/// The columns of every (atom, block) on the points of one grid-block image, 128 rows each, with
/// the largest magnitude of each block: the values R, or the fitting columns Q. A block that was
/// never created stands for zeros. Atoms and blocks are 0-based.
class GridBlockColumns {
 public:
  explicit GridBlockColumns(std::vector<int> blocks_per_atom);

  int atoms() const { return static_cast<int>(blocks_per_atom_.size()); }
  int blocks(int atom) const { return blocks_per_atom_.at(to_size(atom)); }

  bool has(int atom, int block) const { return !columns_[slot(atom, block)].empty(); }
  /// The block's 128 x mi columns; an empty view when it has none.
  MatrixView get(int atom, int block);
  ConstMatrixView get(int atom, int block) const;
  /// NEWBLK: a zeroed block of mi columns, replacing any earlier one.
  MatrixView create(int atom, int block, int mi);
  /// Forgets every block (the next image); the maxima stay.
  void clear();

  double& maximum(int atom, int block) { return maxima_[slot(atom, block)]; }
  double maximum(int atom, int block) const { return maxima_[slot(atom, block)]; }

 private:
  // Inline: the gradient's partner loops ask for a block's columns tens of millions of times.
  std::size_t slot(int atom, int block) const {
    if (atom < 0 || atom >= atoms() || block < 0 || block >= blocks_per_atom_[to_size(atom)])
      no_such_block(atom, block);
    return first_slot_[to_size(atom)] + to_size(block);
  }
  [[noreturn]] static void no_such_block(int atom, int block);

  std::vector<int> blocks_per_atom_;
  std::vector<std::size_t> first_slot_;
  std::vector<CacheLineVector<double>> columns_;  // each block's columns from a cache line
  std::vector<double> maxima_;
};

}  // namespace torvex
