#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/gathered_exchange.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// One partner P of a block T: the pair's potential integrals A (T x P pair columns when T is the
// pair's first block, P x T when it is its second), P's products Y_P and intermediates O_P, and
// which of the two sides the pair feeds.
struct Partner {
  bool block_first, feeds, fed;
  PointArray a, y, o;

  // A(g; t, q) for function t of T and q of P.
  double integral(std::size_t g, std::size_t t, std::size_t q, std::size_t width) const {
    return block_first ? a(g, t + width * q) : a(g, q + y.columns * t);
  }
  // The per-block-pair calls that the row replaces: T written (KOPI or KOPJ), then P written.
  void per_pair(MatrixView o_block, ConstMatrixView y_block) {
    if (feeds) (block_first ? KOPI : KOPJ)(o_block, y.view(), a.view());
    if (fed) (block_first ? KOPJ : KOPI)(o.view(), y_block, a.view());
  }
};

// Both sides of a row, each partner feeding T, fed by T, both or (left out) neither, against a
// long-double sum and against the KOPI and KOPJ calls of every block pair, to 1e-13 of each
// element's magnitude; the rows beyond the points are never touched.
TEST(GatheredExchange, RowsAgreeWithThePerBlockPairIntermediates) {
  std::mt19937 engine(47);
  const std::vector<std::size_t> block_sizes{1, 3, 4, 6, 10, 3, 1};
  for (const std::size_t width : shell_sizes)
    for (const std::size_t partners : {0u, 1u, 5u, 40u})
      for (const std::size_t points : point_counts)
        for (const std::size_t ld : {128u, 131u}) {
          SCOPED_TRACE(::testing::Message() << "width " << width << " partners " << partners << " points "
                                            << points << " ld " << ld);
          std::vector<Partner> list;
          for (std::size_t p = 0; p < partners; ++p) {
            const std::size_t functions = block_sizes[p % block_sizes.size()];
            const unsigned sides = p % 4;  // bit 0: P feeds T, bit 1: T feeds P
            // The pair columns in a store of their own leading dimension, as the atom pair's A.
            list.push_back({p % 3 != 1, (sides & 1u) != 0, (sides & 2u) != 0,
                            PointArray(ld + 8 * (p % 2), points, width * functions, engine),
                            PointArray(ld, points, functions, engine),
                            PointArray(ld, points, functions, engine)});
          }
          const PointArray y_block(ld, points, width, engine), o_before(ld, points, width, engine);
          PointArray o_block = o_before;
          const std::vector<Partner> original = list;
          std::vector<Partner> per_pair = list;
          ExchangeRow row;
          row.clear(width);
          for (Partner& p : list) {
            const ConstMatrixView y = p.feeds ? std::as_const(p.y).view() : ConstMatrixView{};
            const MatrixView o = p.fed ? p.o.view() : MatrixView{};
            if (p.block_first)
              row.add_as_first(p.a.view(), y, o, p.y.columns);
            else
              row.add_as_second(p.a.view(), y, o, p.y.columns);
          }
          add_exchange_row(o_block.view(), y_block.view(), row);
          PointArray o_per_pair = o_before;
          for (Partner& p : per_pair) p.per_pair(o_per_pair.view(), y_block.view());

          EXPECT_TRUE(o_block.rows_beyond_untouched());
          for (std::size_t t = 0; t < width; ++t)
            for (std::size_t g = 0; g < points; ++g) {
              PlainSum sum;
              sum.add(o_before(g, t));
              for (const Partner& p : list)
                if (p.feeds)
                  for (std::size_t q = 0; q < p.y.columns; ++q)
                    sum.add(static_cast<long double>(p.integral(g, t, q, width)) * p.y(g, q));
              expect_sum(o_block(g, t), sum);
              EXPECT_NEAR(o_block(g, t), o_per_pair(g, t), 1e-13 * static_cast<double>(sum.magnitude));
            }
          for (std::size_t k = 0; k < list.size(); ++k) {
            const Partner &p = list[k], &before = original[k];
            EXPECT_TRUE(p.o.rows_beyond_untouched());
            for (std::size_t q = 0; q < p.y.columns; ++q)
              for (std::size_t g = 0; g < points; ++g) {
                PlainSum sum;
                sum.add(before.o(g, q));
                if (p.fed)
                  for (std::size_t t = 0; t < width; ++t)
                    sum.add(static_cast<long double>(p.integral(g, t, q, width)) * y_block(g, t));
                expect_sum(p.o(g, q), sum);
                EXPECT_NEAR(p.o(g, q), per_pair[k].o(g, q), 1e-13 * static_cast<double>(sum.magnitude));
              }
          }
        }
}

}  // namespace
}  // namespace torvex::test
