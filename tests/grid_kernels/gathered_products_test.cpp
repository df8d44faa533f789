#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/gathered_products.hpp"
#include "point_arrays.hpp"

namespace torvex::test {
namespace {

// One partner block of a gathered product: its values y, its block D (direct: functions x width;
// transposed: width x functions), its factor and, in the weighted form, its per-point weights
// (held by the partner `weights_of`, itself or one before it, so that runs of partners share one).
struct Partner {
  PointArray y;
  std::vector<double> density;
  bool transposed;
  double f;
  std::vector<double> v;
  std::size_t weights_of;

  ConstMatrixView block(std::size_t width) const {
    return transposed ? ConstMatrixView(density.data(), width, y.columns)
                      : ConstMatrixView(density.data(), y.columns, width);
  }
  double coefficient(std::size_t h, std::size_t m, std::size_t width) const {
    return f * (transposed ? density[m + width * h] : density[h + y.columns * m]);
  }
};

// x(g, m) (=, +=) sum over the partners and their functions h of [v(g)] y(g, h) f D(h, m), against a
// long-double sum, and against the sums of the tiny products it replaces (RDBLF and RDBLFT per
// partner, their result weighted point by point after), to 1e-13 of the element's magnitude.
TEST(GatheredProducts, AgreeWithTheSumsOfThePerPartnerProducts) {
  std::mt19937 engine(36);
  const std::vector<std::size_t> block_sizes{1, 3, 4, 6, 10};
  for (const bool adds : {false, true})
    for (const bool weighted : {false, true})
      for (const std::size_t width : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 15u})
        for (const std::size_t partners : {0u, 1u, 7u, 40u})
          for (const std::size_t points : point_counts)
            for (const std::size_t ld : {128u, 131u}) {
              SCOPED_TRACE(::testing::Message()
                           << (weighted ? "weighted" : "plain") << " width " << width << " partners "
                           << partners << " points " << points << " ld " << ld);
              std::vector<Partner> list;
              for (std::size_t p = 0; p < partners; ++p) {
                const std::size_t functions = block_sizes[p % block_sizes.size()];
                list.push_back({PointArray(ld, points, functions, engine),
                                random_values(functions * width, engine), p % 3 == 1,
                                p % 2 == 0 ? -0.5 : -1.0, point_vector(ld, points, engine),
                                p % 5 == 2 || p % 5 == 3 ? p - 1 : p});
              }
              GatheredColumns terms;
              terms.clear(width, weighted);
              for (const Partner& p : list) {
                const double* v = weighted ? list[p.weights_of].v.data() : nullptr;
                if (p.transposed)
                  terms.add_transposed(p.y.view(), p.block(width), p.f, v);
                else
                  terms.add(p.y.view(), p.block(width), p.f, v);
              }
              const PointArray before(ld, points, width, engine);
              PointArray x = before;
              (adds ? add_gathered_product : gathered_product)(x.view(), terms);
              EXPECT_TRUE(x.rows_beyond_untouched());

              // The present sums: one carry per partner, as the gradient's drivers took them.
              const bool shell_width = width == 1 || width == 3 || width == 4 || width == 6 || width == 10;
              std::vector<double> present(points * width, 0.0);
              if (adds)
                for (std::size_t m = 0; m < width; ++m)
                  for (std::size_t g = 0; g < points; ++g) present[g + points * m] = before(g, m);
              if (shell_width)
                for (const Partner& p : list) {
                  std::vector<double> s(ld * width, 0.0);
                  const MatrixView carried(s.data(), points, width, ld);
                  (p.transposed ? RDBL0FT : RDBL0F)(carried, p.y.view(), p.block(width), p.f);
                  for (std::size_t m = 0; m < width; ++m)
                    for (std::size_t g = 0; g < points; ++g)
                      present[g + points * m] +=
                          weighted ? list[p.weights_of].v[g] * carried(g, m) : carried(g, m);
                }

              for (std::size_t m = 0; m < width; ++m)
                for (std::size_t g = 0; g < points; ++g) {
                  PlainSum sum;
                  if (adds) sum.add(before(g, m));
                  for (const Partner& p : list)
                    for (std::size_t h = 0; h < p.y.columns; ++h)
                      sum.add(static_cast<long double>(weighted ? list[p.weights_of].v[g] * p.y(g, h)
                                                                : p.y(g, h)) *
                              p.coefficient(h, m, width));
                  expect_sum(x(g, m), sum);
                  if (shell_width) {
                    EXPECT_NEAR(x(g, m), present[g + points * m], 1e-13 * static_cast<double>(sum.magnitude));
                  }
                }
            }
}

// Two members and the lists of terms that both, only the first or only the second enter: each
// member's sum holds exactly the lists it is in, and no list is left out or counted twice; a
// member without terms has none.
TEST(GatheredProducts, EachMemberSumsTheListsThatHoldIt) {
  std::mt19937 engine(37);
  const std::size_t points = 37, ld = 128, width = 4;
  for (unsigned filled = 0; filled < 8; ++filled) {  // bit l - 1: list l has terms
    SCOPED_TRACE(::testing::Message() << "lists filled " << filled);
    std::vector<PointArray> values;
    std::vector<std::vector<double>> blocks;
    for (unsigned list = 1; list <= 3; ++list) {
      values.emplace_back(ld, points, 3, engine);
      blocks.push_back(random_values(3 * width, engine));
    }
    MemberColumns members;
    members.clear(2, width);
    for (unsigned list = 1; list <= 3; ++list)
      if ((filled >> (list - 1) & 1u) != 0)
        members.terms(list).add(values[list - 1].view(), ConstMatrixView(blocks[list - 1].data(), 3, width),
                                2.0);
    PointArray shared(ld, points, width, engine), own(ld, points, width, engine);
    for (std::size_t member = 0; member < 2; ++member) {
      const ConstMatrixView sum = members.sum(member, shared.view(), own.view());
      const bool any = (filled & (4u | (1u << member))) != 0;
      ASSERT_EQ(sum.columns(), any ? width : 0);
      for (std::size_t m = 0; m < sum.columns(); ++m)
        for (std::size_t g = 0; g < points; ++g) {
          PlainSum expected;
          for (unsigned list = 1; list <= 3; ++list)
            if ((filled >> (list - 1) & 1u) != 0 && (list >> member & 1u) != 0)
              for (std::size_t h = 0; h < 3; ++h)
                expected.add(2.0 * values[list - 1](g, h) * blocks[list - 1][h + 3 * m]);
          expect_sum(sum(g, m), expected);
        }
    }
  }
}

}  // namespace
}  // namespace torvex::test
