#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

// The Coulomb accumulators of the memory-blocked drivers: for every density h = 1..nh and grid
// block of a superblock, the ten 128-real columns of kinds 41..50. Between the passes they wait
// on the block accumulator file, record ((h - 1) nblocks + (b - 1)) 10 + k for kind 40 + k of
// density h and grid block b of the grid.

inline constexpr int block_accumulator_unit = 69;
inline constexpr int accumulator_kinds = 10;
inline constexpr int accumulator_points = 128;

/// The record of kind 40 + k (k = 1..10) of density h and grid block b of a grid of `nblocks`.
constexpr std::int64_t accumulator_record(int h, int b, int nblocks, int k) {
  return ((static_cast<std::int64_t>(h) - 1) * nblocks + (b - 1)) * accumulator_kinds + k;
}

/// "j41" .. "j50": the columns of one superblock, 128 x nh x nsb per kind.
class SuperblockAccumulators {
 public:
  SuperblockAccumulators(int densities, int blocks)
      : densities_(densities),
        blocks_(blocks),
        values_(static_cast<std::size_t>(accumulator_kinds) * accumulator_points *
                    static_cast<std::size_t>(densities) * static_cast<std::size_t>(blocks),
                0.0) {}
  int densities() const { return densities_; }
  int blocks() const { return blocks_; }
  /// The column of kind 40 + k of density h and block i of the superblock (all 1-based).
  std::span<double> column(int k, int h, int i);
  std::span<const double> column(int k, int h, int i) const;
  /// The whole array of kind 40 + k: 128 x nh x nsb, density fastest.
  std::span<double> kind(int k) { return std::span<double>(values_).subspan(offset(k, 1, 1), per_kind()); }

 private:
  std::size_t offset(int k, int h, int i) const;
  std::size_t per_kind() const {
    return static_cast<std::size_t>(accumulator_points) * static_cast<std::size_t>(densities_) *
           static_cast<std::size_t>(blocks_);
  }
  int densities_;
  int blocks_;
  std::vector<double> values_;
};

/// ZEROJG: clears every column of the superblock's first nb blocks.
void ZEROJG(SuperblockAccumulators& accumulators, int nb);

/// JDISKIT: the columns of blocks 1..nb, grid blocks b0..b0 + nb - 1, to the block accumulator
/// file. At `print` (print_levels element 195) 2 or more: "Write Hams " and, for kinds 41..47,
/// the density, block, record and the column's sum of squares.
void JDISKIT(const SuperblockAccumulators& accumulators, int b0, int nb, int nblocks, int print);

/// JINIT: the ten columns of density h and grid block b back from the file into `columns`
/// (128 x 10); at `print` 2 or more a "J ib irec  sum" line for each.
void JINIT(int h, int b, int nblocks, MatrixView columns, int print);

/// CPRCZZ: adds n columns of 128 reals of `source` into `target`, starting at column m (1-based)
/// and taking every s-th column, s = nham - 1 when the job has GVB pairs, else nham: the columns
/// of one density among the densities interleaved in a resident array.
void CPRCZZ(int n, int m, int nham, bool gvb_pairs, std::span<const double> source, std::span<double> target);

}  // namespace torvex
