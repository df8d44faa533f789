#pragma once

#include <array>
#include <functional>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

// The five nested levels of the fitted density of a grid of two block classes at the points of one
// image, the diagnostic print of the per-block density products (level i the vector kind 50 + i):
//   1  rho(g) = sum f_nu D_mu,nu Q_mu(g) R_nu(g) over the first-class blocks mu with Q and the
//      blocks nu with R, f_nu = 2 for a second-class nu (the pair and its transpose);
//   2  rho without the one-atom block pairs of which neither block has high angular momentum;
//   3  level 2 without the other one-atom pairs;
//   4  level 3 without the pairs on two atoms whose overlap estimate reaches "bc pair 2.";
//   5  level 4 without those between "bc pair 1." and "bc pair 2.".
// Levels 2 and 3 are formed at Coulomb correction levels above 1, 4 and 5 from level 4 on; below
// that a level is a copy of the one before.
namespace torvex {

/// One image as the levels read it, atoms and blocks 0-based: R and Q, each basis block's first
/// function, function count, class level and angular flag, the overlap class of two blocks (2 at
/// or above "bc pair 2.", 1 at or above "bc pair 1.", else 0), jcor, the density (nbf x nbf).
struct FittedLevelImage {
  const GridBlockColumns& r;
  const GridBlockColumns& q;
  std::vector<std::vector<int>> first_function, functions, levels;
  std::vector<std::vector<bool>> high_angular;
  std::function<int(int a, int ba, int c, int bc)> overlap_class;
  int jcor = 0;
  ConstMatrixView density;
  int npts = 0;
};

/// The five levels over the first npts points.
std::array<std::vector<double>, 5> fitted_density_levels(const FittedLevelImage& image);

/// " sum qdrx(ig,i,ih) " i h sum|level i| for i = 1..5, list-directed: the levels of a grid of two
/// classes (`image` given), 0.0 on a grid of one class (null), where no level is formed.
void print_fitted_density_sums(const FittedLevelImage* image, int h);

}  // namespace torvex
