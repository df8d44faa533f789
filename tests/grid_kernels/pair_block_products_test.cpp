#include <gtest/gtest.h>

#include <functional>

#include "grid_kernels/pair_block_products.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// F(i, j) -= sum_g X(g, i) [v(g)] Y(g, j) into a direct or transposed block, every pair of sizes
// (the kernels work in tiles of up to 2 x 4, 3 x 3 or 2 x 6 elements, so each remainder of a tile
// is met).
TEST(PairBlockProducts, AgreeWithPlainLoops) {
  struct Kernel {
    const char* name;
    bool weighted, transposed;
  };
  const Kernel kernels[] = {
      {"QJRBL", true, false}, {"QJRBLT", true, true}, {"QEXBL", false, false}, {"QEXBLT", false, true}};
  std::mt19937 engine(3);
  for (const Kernel& kernel : kernels)
    for (std::size_t mi : shell_sizes)
      for (std::size_t mj : shell_sizes)
        for (std::size_t points : point_counts)
          for (std::size_t ld : {128u, 131u}) {
            SCOPED_TRACE(::testing::Message() << kernel.name << " mi " << mi << " mj " << mj << " points "
                                              << points << " ld " << ld);
            const PointArray x(ld, points, mi, engine), y(ld, points, mj, engine);
            const std::vector<double> v = point_vector(ld, points, engine);
            const std::vector<double> before = random_values(mi * mj, engine);
            std::vector<double> pair = before;
            MatrixView block =
                kernel.transposed ? MatrixView(pair.data(), mj, mi) : MatrixView(pair.data(), mi, mj);
            const std::span<const double> points_of_v(v.data(), points);
            if (kernel.weighted) {
              (kernel.transposed ? QJRBLT : QJRBL)(block, points_of_v, x.view(), y.view());
            } else {
              (kernel.transposed ? QEXBLT : QEXBL)(block, x.view(), y.view());
            }
            for (std::size_t j = 0; j < mj; ++j)
              for (std::size_t i = 0; i < mi; ++i) {
                const std::size_t at = kernel.transposed ? j + mj * i : i + mi * j;
                PlainSum sum;
                sum.add(before[at]);
                for (std::size_t g = 0; g < points; ++g)
                  sum.add(-x(g, i) * (kernel.weighted ? v[g] : 1.0) * y(g, j));
                expect_sum(pair[at], sum);
              }
          }
}

// The rows of QEXBL_ROWS and QJRBL_ROWS come from two blocks, interleaved, and each writes its own
// row of a wider target (every second row, in reverse order), so that a row's values or target
// taken from the wrong entry shows; rows beyond one group of tiles and every width of the other side.
TEST(PairBlockProducts, RowsGatheredFromSeveralBlocksAgreeWithPlainLoops) {
  std::mt19937 engine(6);
  for (const bool weighted : {false, true})
    for (std::size_t count : {1u, 2u, 5u, 13u, 25u})
      for (std::size_t mj : shell_sizes)
        for (std::size_t points : point_counts) {
          SCOPED_TRACE(::testing::Message() << (weighted ? "QJRBL_ROWS" : "QEXBL_ROWS") << " rows " << count
                                            << " mj " << mj << " points " << points);
          const PointArray first(128, points, count, engine), second(128, points, count, engine),
              y(131, points, mj, engine);
          const std::vector<double> v = point_vector(128, points, engine);
          const std::size_t ld = 2 * count + 1;
          const std::vector<double> before = random_values(ld * mj, engine);
          std::vector<double> target = before;
          const auto values = [&](std::size_t i) {
            return i % 2 == 0 ? &first.storage[128 * i] : &second.storage[128 * i];
          };
          const auto row_of = [&](std::size_t i) { return 2 * (count - 1 - i); };
          std::vector<grid::ProductRow> rows;
          for (std::size_t i = 0; i < count; ++i) rows.push_back({values(i), target.data() + row_of(i)});
          if (weighted)
            QJRBL_ROWS(rows, ld, std::span<const double>(v.data(), points), y.view());
          else
            QEXBL_ROWS(rows, ld, y.view());
          for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = 0; j < mj; ++j) {
              PlainSum sum;
              sum.add(before[row_of(i) + ld * j]);
              for (std::size_t g = 0; g < points; ++g)
                sum.add(-values(i)[g] * (weighted ? v[g] : 1.0) * y(g, j));
              expect_sum(target[row_of(i) + ld * j], sum);
            }
          for (std::size_t j = 0; j < mj; ++j)
            for (std::size_t r = 1; r < ld; r += 2) ASSERT_EQ(target[r + ld * j], before[r + ld * j]);
        }
}

// With mi = 2 and mj = 3 the element (i, j) = (1, 0) is stored second in a direct block and fourth
// in a transposed one.
TEST(PairBlockProducts, TransposedFormsWriteElementIJAtJI) {
  std::mt19937 engine(4);
  const PointArray x(128, 5, 2, engine), y(128, 5, 3, engine);
  std::vector<double> direct(6, 0.0), transposed(6, 0.0);
  QEXBL(MatrixView(direct.data(), 2, 3), x.view(), y.view());
  QEXBLT(MatrixView(transposed.data(), 3, 2), x.view(), y.view());
  double expected = 0;
  for (std::size_t g = 0; g < 5; ++g) expected -= x(g, 1) * y(g, 0);
  EXPECT_NEAR(direct[1], expected, 1e-15);
  EXPECT_NEAR(transposed[3], expected, 1e-15);
}

// The Coulomb product is the exchange product of Q with the weighted values v R that JRBL0 forms;
// JRBL0 is exact and leaves the rows beyond the points alone.
TEST(PairBlockProducts, CoulombProductIsExchangeProductOfWeightedValues) {
  std::mt19937 engine(5);
  for (std::size_t nsh : shell_sizes)
    for (std::size_t points : point_counts) {
      const PointArray q(128, points, 4, engine), r(128, points, nsh, engine);
      const std::vector<double> v = point_vector(128, points, engine);
      PointArray weighted(128, points, nsh, engine);
      JRBL0(std::span<const double>(v.data(), points), r.view(), weighted.view());
      EXPECT_TRUE(weighted.rows_beyond_untouched());
      for (std::size_t k = 0; k < nsh; ++k)
        for (std::size_t g = 0; g < points; ++g) ASSERT_EQ(weighted(g, k), v[g] * r(g, k));
      std::vector<double> coulomb(4 * nsh, 0.0), exchange(4 * nsh, 0.0);
      QJRBL(MatrixView(coulomb.data(), 4, nsh), std::span<const double>(v.data(), points), q.view(),
            r.view());
      QEXBL(MatrixView(exchange.data(), 4, nsh), q.view(), weighted.view());
      for (std::size_t k = 0; k < coulomb.size(); ++k) EXPECT_NEAR(coulomb[k], exchange[k], 1e-13);
    }
}

}  // namespace
}  // namespace torvex::test
