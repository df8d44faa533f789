/*
 * Checks two opposite contractions of a block A(g, k): JOPXX sums over the columns k and adds to a
 * value per point, and JDFXX sums over the points g and overwrites a value per column. Both are
 * tried on column counts that leave different rests after division by 8. The kernels of fixed
 * width 8, 4, 2 and 1 are then called directly, and there both directions accumulate. All
 * references are plain double loops collected in a PlainSum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "grid_kernels/coulomb_kernels.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// Only the product mi * mj matters to these kernels, as the number of columns in the block: 15 by
// 10 gives 150, which is eighteen chunks of 8 and a rest of 6.
struct PairSizes {
  std::size_t mi, mj;
};
// Chunks of 8 and every rest from none to 7: 1; 8 and 1; 6; 7; 3; 5; twelve of 8 and 4; 8 and 3; and a
// few more.
const PairSizes pair_sizes[] = {{1, 1},  {3, 3}, {1, 6}, {1, 7},   {1, 3}, {1, 5}, {10, 10},
                                {11, 1}, {6, 6}, {4, 3}, {15, 10}, {2, 5}, {4, 4}};

// out(g) += sum_k c(k) A(g, k) and c(k) = sum_g v(g) A(g, k), over every split into chunks.
TEST(CoulombKernels, PotentialAndProjectionAgreeWithPlainLoops) {
  std::mt19937 engine(11);
  for (const PairSizes& sizes : pair_sizes)
    for (std::size_t points : point_counts) {
      const std::size_t n = sizes.mi * sizes.mj;
      SCOPED_TRACE(::testing::Message() << "mi " << sizes.mi << " mj " << sizes.mj << " points " << points);
      const PointArray a(128, points, n, engine);
      const std::vector<double> c = random_values(n, engine), before = point_vector(128, points, engine);
      std::vector<double> out = before;
      JOPXX(std::span<double>(out.data(), points), a.view(), c);
      for (std::size_t g = 0; g < points; ++g) {
        PlainSum sum;
        // The potential adds to what is already in out, so the old value is the first term of the
        // reference.
        sum.add(before[g]);
        for (std::size_t k = 0; k < n; ++k) sum.add(c[k] * a(g, k));
        expect_sum(out[g], sum);
      }
      for (std::size_t g = points; g < out.size(); ++g) EXPECT_TRUE(std::isnan(out[g]));

      const std::vector<double> v = point_vector(128, points, engine);
      // The first n entries must be overwritten, so they start as random numbers rather than
      // zeros. The extra entry lies outside the span passed on and shows whether a chunk wrote
      // past the last column.
      std::vector<double> projection = random_values(n + 1, engine);  // stale values, one beyond
      const double beyond = projection[n];
      JDFXX(std::span<double>(projection.data(), n), std::span<const double>(v.data(), points), a.view());
      EXPECT_EQ(projection[n], beyond);
      for (std::size_t k = 0; k < n; ++k) {
        // No starting value here, unlike the potential above: JDFXX replaces the projection.
        PlainSum sum;
        for (std::size_t g = 0; g < points; ++g) sum.add(v[g] * a(g, k));
        expect_sum(projection[k], sum);
      }
    }
}

// The chunk kernels on their own accumulate over exactly their width of columns.
TEST(CoulombKernels, ChunksAccumulateOverTheirWidth) {
  using Potential = void (*)(std::span<double>, ConstMatrixView, std::span<const double>);
  using Projection = void (*)(std::span<double>, std::span<const double>, ConstMatrixView);
  // Ties a width to its two kernels, so that both directions run on a block with exactly that many
  // columns.
  struct Chunk {
    std::size_t width;
    Potential potential;
    Projection projection;
  };
  const Chunk chunks[] = {{8, JOP8, JDF8}, {4, JOP4, JDF4}, {2, JOP2, JDF2}, {1, JOP1, JDF1}};
  std::mt19937 engine(12);
  for (const Chunk& chunk : chunks)
    for (std::size_t points : point_counts) {
      const PointArray a(128, points, chunk.width, engine);
      const std::vector<double> c = random_values(chunk.width, engine), v = point_vector(128, points, engine);
      const std::vector<double> before = point_vector(128, points, engine),
                                c_before = random_values(chunk.width, engine);
      // Both outputs start from random values because both chunk kernels add. This is where JDF8
      // and its siblings differ from JDFXX: whoever calls them directly must clear the projection
      // first if no old values are wanted.
      std::vector<double> out = before, projection = c_before;
      chunk.potential(std::span<double>(out.data(), points), a.view(), c);
      chunk.projection(projection, std::span<const double>(v.data(), points), a.view());
      for (std::size_t g = 0; g < points; ++g) {
        PlainSum sum;
        sum.add(before[g]);
        for (std::size_t k = 0; k < chunk.width; ++k) sum.add(c[k] * a(g, k));
        expect_sum(out[g], sum);
      }
      for (std::size_t k = 0; k < chunk.width; ++k) {
        PlainSum sum;
        sum.add(c_before[k]);
        for (std::size_t g = 0; g < points; ++g) sum.add(v[g] * a(g, k));
        expect_sum(projection[k], sum);
      }
    }
}

// With v = 1 at every point the projection gives the column sums.
TEST(CoulombKernels, ProjectionOfOnesGivesColumnSums) {
  std::mt19937 engine(13);
  // Nine columns make one full chunk of 8 and a rest of 1, so the sums cross a chunk boundary.
  const PointArray a(128, 37, 9, engine);
  const std::vector<double> ones(37, 1.0);
  std::vector<double> c(9);
  JDFXX(c, ones, a.view());
  for (std::size_t k = 0; k < 9; ++k) {
    PlainSum sum;
    for (std::size_t g = 0; g < 37; ++g) sum.add(a(g, k));
    expect_sum(c[k], sum);
  }
}

}  // namespace
}  // namespace torvex::test
