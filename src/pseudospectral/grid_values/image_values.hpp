#pragma once

#include <span>

#include "pseudospectral/grid_values/q_fit.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"

namespace torvex {

/// The values R and fitting columns Q of every block on the points of one grid-block image.
struct ImageValues {
  GridBlockColumns R;
  GridBlockColumns Q;
  explicit ImageValues(const GridBasisSet& basis) : R(basis.blocks_per_atom()), Q(basis.blocks_per_atom()) {}
};

/// One image as the block loop needs it: R (ZSETRMAT with keycut(7)) and its maxima (RMAXI), then
/// Q by the Q mode of grid type `grid_type` (its last decimal digit): 1 the next group of the grid
/// Q file (INQMAT), 0 the fit on the fly from that file (FLYQ), 2 Q = w R with its maxima
/// (SETRWMAT, QMAXI). Both column sets are cleared first; the maxima of blocks that the Q source
/// does not touch stay. A mode without a Q source, or mode 0 without fit sets, ends the run.
/// `fit_sets`, when not empty, are the sets of the grid Q file read before, which mode 0 takes
/// instead of reading the file again.
void image_values(JobState& job, const GridBasisSet& basis, const FitContext& context, int grid_type,
                  const GridPoints& points, std::span<const double> weights, ImageValues& values,
                  std::span<const FitSet> fit_sets = {});

/// The grid Q file of a grid type: unit 30 + g, g its grid number.
int q_file_unit(const JobState& job, int grid_type);

}  // namespace torvex
