#pragma once

#include <memory>

#include "pseudospectral/grid_values/basis_values.hpp"
#include "pseudospectral/grid_values/image_values.hpp"

namespace torvex {

/// The Q of the two file forms (Q modes 0 and 1) for the J/K build's per-block requests: the
/// first request of an image, that of the first block of the first atom that has blocks, builds
/// the image's values and Q from the grid Q file (image_values); each request then copies its
/// block (zeros for a block the source left without Q). Constructed once per pass over a grid,
/// it rewinds the grid Q file, as the block loop does at the start of each grid. The fit on the
/// fly reads the file's sets at the first image and keeps them for the images that follow.
/// `shells` are the blocks of the build: with the derivative blocks, the file's Q of those blocks
/// is read too.
class FileQSource final : public QSource {
 public:
  FileQSource(JobState& job, int grid_type, ShellSet shells = ShellSet::basis);
  void block_q(int atom, int block, const GridPointSet& points, ConstMatrixView r, MatrixView q) override;

 private:
  JobState& job_;
  int grid_type_;
  GridBasisSet basis_;
  FitContext context_;
  ImageValues values_;
  std::vector<FitSet> fit_sets_;  // Q mode 0: the sets of the grid Q file, once read
  int first_atom_ = 0;
};

}  // namespace torvex
