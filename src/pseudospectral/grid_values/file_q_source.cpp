/*
 * Answers requests for the Q of single blocks from values held for a whole image. The request for
 * the first block of the first atom that has blocks rebuilds the image through image_values; the
 * others only copy, so each image must begin with that request and keep its points until the next
 * one.
 */
#include "pseudospectral/grid_values/file_q_source.hpp"

#include <algorithm>
#include <utility>

#include "records/units.hpp"
#include "storage/work_files.hpp"

namespace torvex {

FileQSource::FileQSource(JobState& job, int grid_type, ShellSet shells)
    : job_(job),
      grid_type_(grid_type),
      basis_(grid_basis_set(job, shells)),
      context_(fit_context(job, basis_)),
      values_(basis_) {
  const int q_unit = q_file_unit(job, grid_type);
  open_grid_input(job, q_unit, job.grid_block_lists.q_mode(to_size(grid_type)) % 10 == 0 ? "flyq" : "inqmat");
  unit(q_unit).rewind();
  while (first_atom_ < static_cast<int>(basis_.atoms.size()) &&
         basis_.atoms[to_size(first_atom_)].shells.empty())
    ++first_atom_;
}

void FileQSource::block_q(int atom, int block, const GridPointSet& points, ConstMatrixView, MatrixView q) {
  const auto n = to_size(points.count);
  if (atom == first_atom_ && block == 0) {
    const GridPoints xyz{points.x.first(n), points.y.first(n), points.z.first(n)};
    const bool fitted = job_.grid_block_lists.q_mode(to_size(grid_type_)) % 10 == 0;
    // With no fit sets in the job the reading is skipped here, and image_values ends the run.
    if (fitted && fit_sets_.empty() && job_.zmatrix_state.fit_set_count >= 1)
      fit_sets_ = read_fit_sets(job_, q_file_unit(job_, grid_type_), context_);
    image_values(job_, basis_, context_, grid_type_, xyz, points.w.first(n), values_, fit_sets_);
  }
  const auto columns = to_size(basis_.atoms[to_size(atom)].shells[to_size(block)].block.type);
  if (!values_.Q.has(atom, block)) {
    for (std::size_t c = 0; c < columns; ++c) std::fill_n(q.column(c).data(), n, 0.0);
    return;
  }
  // Only the first n rows are written; the rows of q behind them stay as they were.
  const ConstMatrixView stored = std::as_const(values_.Q).get(atom, block);
  for (std::size_t c = 0; c < columns; ++c) std::copy_n(stored.column(c).data(), n, q.column(c).data());
}

}  // namespace torvex
