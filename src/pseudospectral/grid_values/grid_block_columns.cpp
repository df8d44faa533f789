/*
 * Keeps one column vector and one maximum per (atom, block) in flat arrays, reached through the
 * first slot of each atom. An empty vector marks a block without values, which is what has()
 * tests.
 */
#include "pseudospectral/grid_values/grid_block_columns.hpp"

#include <algorithm>

#include "pseudospectral/grid_values/monomial_table.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

GridBlockColumns::GridBlockColumns(std::vector<int> blocks_per_atom)
    : blocks_per_atom_(std::move(blocks_per_atom)) {
  std::size_t slots = 0;
  for (int count : blocks_per_atom_) {
    // Blocks per atom of 2, 0 and 3 give the first slots 0, 2 and 2, and five slots in all.
    first_slot_.push_back(slots);
    slots += to_size(std::max(count, 0));
  }
  columns_.resize(slots);
  maxima_.assign(slots, 0.0);
}

void GridBlockColumns::no_such_block(int atom, int block) {
  fatal(" no such grid block: atom, block ", atom + 1, block + 1);
}

MatrixView GridBlockColumns::get(int atom, int block) {
  CacheLineVector<double>& c = columns_[slot(atom, block)];
  return {c.data(), grid_points_per_block, c.size() / grid_points_per_block};
}

ConstMatrixView GridBlockColumns::get(int atom, int block) const {
  const CacheLineVector<double>& c = columns_[slot(atom, block)];
  return {c.data(), grid_points_per_block, c.size() / grid_points_per_block};
}

MatrixView GridBlockColumns::create(int atom, int block, int mi) {
  CacheLineVector<double>& c = columns_[slot(atom, block)];
  // Refilling may move the storage, so views of this block taken earlier must not be used
  // afterwards.
  c.assign(to_size(grid_points_per_block * mi), 0.0);
  return get(atom, block);
}

void GridBlockColumns::clear() {
  for (CacheLineVector<double>& c : columns_) c.clear();
}

}  // namespace torvex
