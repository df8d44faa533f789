#pragma once

#include <span>

#include "numerics/matrix_view.hpp"
#include "state/fixed_table.hpp"

// The fitting columns of the basis functions on the points of one grid block: Q(g, c) turns a sum
// over the points into an integral against function c, sum_g Q(g, c) F(g) ~ integral chi_c F
// (the values R themselves come from SETRMAT, basis_grid_values.hpp).
namespace torvex {

/// The points of one grid block (bohr) and their quadrature weights, `count` of each.
struct GridPointSet {
  int count = 0;
  std::span<const double> x, y, z, w;
};

/// Q = w R, the weighted basis values used as fitting columns.
void weighted_values(ConstMatrixView r, std::span<const double> w, MatrixView q);

/// Where the build takes the Q columns of a block from (the Q mode of the grid type).
class QSource {
 public:
  virtual ~QSource() = default;
  /// The Q columns of block `block` of atom `atom` (0-based) at the points, given its R.
  virtual void block_q(int atom, int block, const GridPointSet& points, ConstMatrixView r, MatrixView q) = 0;
};

/// Q mode 2: Q = w R.
class WeightedValuesQ final : public QSource {
 public:
  void block_q(int, int, const GridPointSet& points, ConstMatrixView r, MatrixView q) override {
    weighted_values(r, points.w.first(to_size(points.count)), q);
  }
};

}  // namespace torvex
