/*
 * Finds the nearest grid point to each atom within each consecutive sub-batch, by tabulating all
 * squared distances first and then scanning them batch by batch.
 */
#include "molecule/grid_distances.hpp"

#include <cmath>

namespace torvex {

BatchAtomNearest DIST1(std::span<const Point> atoms, const GridPoints& points,
                       std::span<const int> batch_ends) {
  const int na = static_cast<int>(atoms.size());
  const int np = static_cast<int>(points.x.size());
  std::vector<double> d2(static_cast<std::size_t>(na) * np);
  for (int a = 0; a < na; ++a)
    for (int p = 0; p < np; ++p) {
      const double dx = points.x[p] - atoms[a][0], dy = points.y[p] - atoms[a][1],
                   dz = points.z[p] - atoms[a][2];
      // The atom index runs fastest, the same layout as the result arrays.
      d2[a + static_cast<std::size_t>(na) * p] = dx * dx + dy * dy + dz * dz;
    }
  const std::size_t entries = static_cast<std::size_t>(na) * batch_ends.size();
  BatchAtomNearest nearest{na, std::vector<double>(entries), std::vector<double>(entries),
                           std::vector<int>(entries)};
  int first = 0;
  for (std::size_t g = 0; g < batch_ends.size(); ++g) {
    // Ends of 3 and 5 give the 0-based points 0..2 and 3..4.
    const int last = batch_ends[g] - 1;
    for (int a = 0; a < na; ++a) {
      int best = first;
      // The scan is seeded with the first point, so every sub-batch must hold at least one.
      // Comparing squares leaves a single square root per atom and batch.
      double best2 = d2[a + static_cast<std::size_t>(na) * first];
      for (int p = first + 1; p <= last; ++p) {
        const double r2 = d2[a + static_cast<std::size_t>(na) * p];
        if (r2 < best2) {
          best2 = r2;
          best = p;
        }
      }
      const std::size_t k = a + na * g;
      nearest.distance2[k] = best2;
      nearest.distance[k] = std::sqrt(best2);
      nearest.point[k] = best;
    }
    first = last + 1;
  }
  return nearest;
}

}  // namespace torvex
