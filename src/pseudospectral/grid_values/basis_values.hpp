#pragma once

#include <array>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/recursion_tables.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

// The basis functions and their fitting columns on the points of one grid block. R(g, c) is the
// value of component c of a block at point g; Q(g, c) the column that turns a sum over the points
// into an integral against that function: sum_g Q(g, c) F(g) ~ integral chi_c F.
namespace torvex {

/// The points of one grid block (bohr) and their quadrature weights, `count` of each.
struct GridPointSet {
  int count = 0;
  std::span<const double> x, y, z, w;
};

/// Every atom's blocks with its centre, and the job's Cartesian tables: what the values need.
/// Atoms and blocks 0-based.
class GridBasis {
 public:
  GridBasis(const JobState& job, ShellSet shells);
  GridBasis(std::vector<std::vector<Block>> blocks, std::vector<std::array<double, 3>> centres,
            const CartesianComponents& components);

  int atoms() const { return static_cast<int>(blocks_.size()); }
  std::span<const Block> blocks(int atom) const { return blocks_.at(to_size(atom)); }
  const Block& block(int atom, int b) const { return blocks_.at(to_size(atom)).at(to_size(b)); }
  const std::array<double, 3>& centre(int atom) const { return centres_.at(to_size(atom)); }
  const CartesianComponents& components() const { return components_; }

 private:
  std::vector<std::vector<Block>> blocks_;
  std::vector<std::array<double, 3>> centres_;
  CartesianComponents components_;
};

/// R of one block: r(g, c) = n_c (x - X)^ex (y - Y)^ey (z - Z)^ez sum_k d_k exp(-a_k |r - C|^2)
/// for the count points of `points`, n_c the job's factor of component c relative to x^l (the
/// block's coefficients carry the normalisation of x^l). An sp block is its s function, then x,
/// y, z from its p coefficients. r has at least count rows and the block's function count columns.
void block_values(const GridBasis& basis, int atom, int block, const GridPointSet& points, MatrixView r);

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
