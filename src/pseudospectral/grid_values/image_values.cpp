/*
 * Builds one image in two stages: the values R with their maxima, then Q from the source that the
 * Q mode names. The mode and the grid type are checked first, so a run that cannot get its Q ends
 * before any column is cleared or computed.
 */
#include "pseudospectral/grid_values/image_values.hpp"

#include "runtime/fatal.hpp"

namespace torvex {

int q_file_unit(const JobState& job, int grid_type) {
  if (grid_type < 1 || grid_type > 10) fatal(" grid type out of range for its Q file:", grid_type);
  // The file follows the grid number, so grid types with the same number share one unit.
  const int g = job.grid_types.grid_number(to_size(grid_type));
  if (g < 1 || g > 10) fatal(" grid number out of range for its Q file:", g);
  return q_file_unit_base + g;
}

void image_values(JobState& job, const GridBasisSet& basis, const FitContext& context, int grid_type,
                  const GridPoints& points, std::span<const double> weights, ImageValues& values,
                  std::span<const FitSet> fit_sets) {
  const int q_unit = q_file_unit(job, grid_type);  // also checks the grid type
  // Only the last decimal digit selects the source: modes 2 and 12 both give Q = w R.
  const int mode = job.grid_block_lists.q_mode(to_size(grid_type)) % 10;
  if (mode == 0 && job.zmatrix_state.fit_set_count < 1)
    fatal(" Q fit on the fly asked for grid type", grid_type, "but the job has no fit sets");
  if (mode < 0 || mode > 2) fatal(" grid type", grid_type, "has no Q source, Q mode", mode);
  const int npts = static_cast<int>(points.x.size());
  values.R.clear();
  values.Q.clear();
  ZSETRMAT(basis, points, context.primitive_cutoff, values.R);
  RMAXI(values.R, npts);
  switch (mode) {
    case 1: {
      // The column count of each block, by atom, in the slot order of Q.
      std::vector<std::vector<int>> types;
      for (const GridAtom& atom : basis.atoms) {
        std::vector<int>& t = types.emplace_back();
        for (const GridShell& shell : atom.shells) t.push_back(shell.block.type);
      }
      INQMAT(q_unit, types, values.Q);
      break;
    }
    case 0:
      if (fit_sets.empty())
        FLYQ(job, q_unit, context, points, weights, values.R, values.Q);
      else
        FLYQ(job, fit_sets, context, points, weights, values.R, values.Q);
      break;
    // Only mode 2 arrives here, as the range check above has ended the run for the rest.
    default:
      SETRWMAT(values.R, weights, npts, values.Q);
      QMAXI(values.Q, npts);
  }
}

}  // namespace torvex
