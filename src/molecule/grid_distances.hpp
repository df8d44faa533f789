#pragma once

#include <span>
#include <vector>

#include "molecule/geometry.hpp"

namespace torvex {

/// The points of one grid block (bohr), one array per coordinate.
struct GridPoints {
  std::span<const double> x, y, z;
};

/// For every sub-batch g and atom a (element a + atoms * g): the nearest point of the sub-batch to
/// the atom, its squared distance and its distance. Ties keep the earlier point.
struct BatchAtomNearest {
  int atoms = 0;
  std::vector<double> distance;
  std::vector<double> distance2;
  std::vector<int> point;  // 0-based within the block
};

/// Sub-batch g holds the points after the end of sub-batch g - 1 up to batch_ends[g] (1-based last
/// point of each, the last one the block's point count).
BatchAtomNearest DIST1(std::span<const Point> atoms, const GridPoints& points,
                       std::span<const int> batch_ends);

}  // namespace torvex
