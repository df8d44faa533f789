#include "basis/harmonic_transformation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/job_state.hpp"  // its HarmonicTables must not clash with the view

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

// d shell (code 3, offset 4, components xx xy xz yy yz zz): five real solid harmonics in the first
// five rows of the code; the sixth row keeps zz alone.
struct Tables {
  std::vector<double> coefficients = std::vector<double>(15 * 165);
  std::vector<std::int32_t> components = std::vector<std::int32_t>(15 * 165);
  std::vector<std::int32_t> counts = std::vector<std::int32_t>(165);
  std::vector<std::int32_t> ncart{1, 3, 6, 10};
  std::vector<std::int32_t> offset{0, 1, 4, 10};
  Tables() {
    const std::vector<std::vector<std::pair<int, double>>> rows{{{6, 1.0}, {1, -0.5}, {4, -0.5}},
                                                                {{3, 1.0}},
                                                                {{5, 1.0}},
                                                                {{1, std::sqrt(0.75)}, {4, -std::sqrt(0.75)}},
                                                                {{2, 1.0}},
                                                                {{6, 1.0}}};
    for (std::size_t m = 0; m < rows.size(); ++m) {
      const int p = 4 + m;
      counts[p] = rows[m].size();
      for (std::size_t t = 0; t < rows[m].size(); ++t) {
        components[t + 15 * p] = rows[m][t].first;
        coefficients[t + 15 * p] = rows[m][t].second;
      }
    }
  }
  HarmonicTerms view() const { return {coefficients, components, counts, ncart, offset}; }
};

TEST(HarmonicTransformation, ColumnsInPlaceRowsAndCopies) {
  const Tables tables;
  const HarmonicTerms h = tables.view();
  EXPECT_EQ(output_functions(-3, h), 5);
  EXPECT_EQ(output_functions(3, h), 6);
  EXPECT_EQ(output_functions(99, h), 0);
  EXPECT_EQ(output_functions(0, h), 1);

  // Two rows, an s column then the six d columns, transformed in place (k = j).
  const int rows = 2;
  std::vector<double> a(rows * 7);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.1 * i + 0.3 * (i % 3);
  const std::vector<double> original = a;
  int k = 1;
  TMSTAR(MatrixView(a.data(), rows, 7), 0, rows - 1, 1, k, -3, h);
  EXPECT_EQ(k, 6);
  auto cart = [&](int r, int c) { return original[r + rows * (1 + c - 1)]; };  // c: 1-based component
  for (int r = 0; r < rows; ++r) {
    EXPECT_NEAR(a[r + rows * 1], cart(r, 6) - 0.5 * cart(r, 1) - 0.5 * cart(r, 4), 1e-15);
    EXPECT_NEAR(a[r + rows * 4], std::sqrt(0.75) * (cart(r, 1) - cart(r, 4)), 1e-15);
    EXPECT_EQ(a[r + rows * 5], cart(r, 2));
    EXPECT_EQ(a[r], original[r]);
    EXPECT_EQ(a[r + rows * 6], original[r + rows * 6]);  // past the output, untouched
  }

  // Rows: the transpose.
  std::vector<double> t(7 * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 7; ++c) t[c + 7 * r] = original[r + rows * c];
  int kr = 1;
  MSTAR(MatrixView(t.data(), 7, rows), 0, rows - 1, 1, kr, -3, h);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(t[c + 7 * r], a[r + rows * c]);

  // Code 99 does nothing; code 2 copies three columns.
  std::vector<double> b = original;
  int kk = 3;
  TMSTAR(MatrixView(b.data(), rows, 7), 0, rows - 1, 0, kk, 99, h);
  EXPECT_EQ(kk, 3);
  EXPECT_EQ(b, original);
  TMSTAR(MatrixView(b.data(), rows, 7), 1, 1, 0, kk, 2, h);
  EXPECT_EQ(kk, 6);
  EXPECT_EQ(b[1 + rows * 3], original[1]);
  EXPECT_EQ(b[0 + rows * 3], original[0 + rows * 3]);  // row 0 outside i1..i2

  std::vector<std::int32_t> ia{1, 2, 3, 4, 5, 6, 0, 0, 0}, ib{7, 8, 9, 10, 11, 12, 0, 0, 0};
  int to = 6;
  IISTAR(ia, ib, 0, to, 2, h);
  EXPECT_EQ(to, 9);
  EXPECT_EQ(ia[8], 3);
  EXPECT_EQ(ib[6], 7);
  NSTAR(ia, 3, to, 99, h);
  EXPECT_EQ(to, 9);

  std::vector<double> tall(5001);
  int k0 = 0;
  EXPECT_FATAL(TMSTAR(MatrixView(tall.data(), 5001, 1), 0, 0, 0, k0, 99, h));
}

}  // namespace
}  // namespace torvex
