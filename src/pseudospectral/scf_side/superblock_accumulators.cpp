/*
 * Holds ten 128-value columns per density and grid block in memory and moves them to and from a
 * record file. JDISKIT writes one record per column and JINIT reads back the ten of one density
 * and block; both use the same record formula, so they must be given the same nblocks. CPRCZZ
 * works on plain spans and adds selected columns of one array into another.
 */
#include "pseudospectral/scf_side/superblock_accumulators.hpp"

#include <algorithm>
#include <array>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

double sum_of_squares(std::span<const double> column) {
  double s = 0.0;
  for (double v : column) s += v * v;
  return s;
}

constexpr std::array<const char*, 7> printed_labels = {
    "J41 ham ib irec", "J42 ham ib irec", "J43 ham ib irec", "J44 ham ib irec",
    "J45 ham ib irec", "J46 ham ib irec", "J47 ham ib irec"};  // kinds 48..50 are not printed

}  // namespace

std::size_t SuperblockAccumulators::offset(int k, int h, int i) const {
  if (k < 1 || k > accumulator_kinds || h < 1 || h > densities_ || i < 1 || i > blocks_)
    fatal(" accumulator column outside the superblock: kind", 40 + k, " density", h, " block", i);
  // Density runs fastest, then block, then kind, so all columns of one kind are contiguous, which
  // kind() relies on. With 2 densities and 3 blocks, k = 2, h = 1, i = 2 gives column 0 + 2 * (1 +
  // 3 * 1) = 8, offset 1024.
  const int column = (h - 1) + densities_ * ((i - 1) + blocks_ * (k - 1));
  return static_cast<std::size_t>(column) * accumulator_points;
}

std::span<double> SuperblockAccumulators::column(int k, int h, int i) {
  return std::span<double>(values_).subspan(offset(k, h, i), accumulator_points);
}

std::span<const double> SuperblockAccumulators::column(int k, int h, int i) const {
  return std::span<const double>(values_).subspan(offset(k, h, i), accumulator_points);
}

void ZEROJG(SuperblockAccumulators& accumulators, int nb) {
  // Blocks after nb keep their old values, so a later JDISKIT should not be given a larger nb.
  for (int i = 1; i <= nb; ++i)
    for (int h = 1; h <= accumulators.densities(); ++h)
      for (int k = 1; k <= accumulator_kinds; ++k) std::ranges::fill(accumulators.column(k, h, i), 0.0);
}

void JDISKIT(const SuperblockAccumulators& accumulators, int b0, int nb, int nblocks, int print) {
  if (print >= 2) out().list("Write Hams ");
  for (int h = 1; h <= accumulators.densities(); ++h)
    for (int i = 1; i <= nb; ++i)
      for (int k = 1; k <= accumulator_kinds; ++k) {
        // Here i counts within the superblock and the record needs the block's number in the grid:
        // b0 = 9 and i = 2 mean grid block 10, so for h = 1 and k = 3 the record is 93.
        const std::int64_t record = accumulator_record(h, b0 + i - 1, nblocks, k);
        const std::span<const double> column = accumulators.column(k, h, i);
        WRVECD(block_accumulator_unit, column, record);
        if (print >= 2 && k <= static_cast<int>(printed_labels.size()))
          out().list(printed_labels[static_cast<std::size_t>(k - 1)], h, i, record, sum_of_squares(column));
      }
}

void JINIT(int h, int b, int nblocks, MatrixView columns, int print) {
  for (int k = 1; k <= accumulator_kinds; ++k) {
    const std::int64_t record = accumulator_record(h, b, nblocks, k);
    const std::span<double> column = columns.column(static_cast<std::size_t>(k - 1));
    // `columns` may have more than 128 rows; the rows below are left untouched.
    RDVECD(block_accumulator_unit, column.first(accumulator_points), record);
    if (print >= 2)
      out().list("J ib irec  sum", 40 + k, b, record, sum_of_squares(column.first(accumulator_points)));
  }
}

void CPRCZZ(int n, int m, int nham, bool gvb_pairs, std::span<const double> source,
            std::span<double> target) {
  // With nham = 3 and GVB pairs the stride is 2, so m = 1 and n = 3 take columns 1, 3 and 5, at
  // offsets 0, 256 and 512 in both source and target.
  const int stride = nham - (gvb_pairs ? 1 : 0);
  for (int t = 0; t < n; ++t) {
    const std::size_t at =
        static_cast<std::size_t>(accumulator_points) * static_cast<std::size_t>(m - 1 + stride * t);
    if (at + accumulator_points > source.size() || at + accumulator_points > target.size())
      fatal(" cprczz: column", m + stride * t, " beyond the resident arrays");
    for (std::size_t g = 0; g < accumulator_points; ++g) target[at + g] += source[at + g];
  }
}

}  // namespace torvex
