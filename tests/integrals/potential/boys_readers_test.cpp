#include "integrals/potential/boys_readers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "numerics/boys.hpp"
#include "state/fixed_table.hpp"

namespace torvex {
namespace {

// The potential integrals index the stored values of the Boys table directly, through a view of
// fixed size; the two-electron code reads the same table through BoysTable itself. Both must mean
// the same grid, or every reader interpolates between the wrong points.
TEST(BoysReaders, TheViewAndTheTableShareOneGrid) {
  const BoysTable table = FNU();
  EXPECT_EQ(table.points(), boys_points);
  EXPECT_EQ(table.orders(), boys_orders);
  EXPECT_EQ(table.leading_dimension(), std::size_t{BoysTableView::points});
  EXPECT_EQ(table.values().size(), std::size_t{BoysTableView::points} * boys_orders);

  // The view reads F_m(T) by the same interpolation as the table: the same numbers, point for
  // point up to the rounding of the two ways of taking T^(m + 1/2), on both sides of T = 1 and next
  // to the grid's ends.
  const BoysTableView view{table.values().data(), std::sqrt(M_PI) / 2.0, -std::log(1e-12)};
  const std::array<double, 6> T = {0.0, 1e-3, 0.7, 1.0, 3.25, 180.0};
  std::array<double, batch_points> t{}, s{};
  for (std::size_t i = 0; i < T.size(); ++i) {
    t[i] = T[i];
    s[i] = T[i] > 0 ? 1.0 / std::sqrt(T[i]) : 0.0;
  }
  std::array<double, std::size_t{batch_points} * boys_orders> out{};
  boys_from_table<0>(view, t.data(), s.data(), false, 1.0, boys_orders, 0, static_cast<int>(T.size()),
                     out.data(), batch_points);
  for (std::size_t i = 0; i < T.size(); ++i) {
    for (int m = 0; m < boys_orders; ++m) {
      const double expected = table(m, T[i]);
      EXPECT_NEAR(out[i + std::size_t{batch_points} * to_size(m)], expected, 1e-14 * expected)
          << "T = " << T[i] << ", m = " << m;
    }
  }
}

}  // namespace
}  // namespace torvex
