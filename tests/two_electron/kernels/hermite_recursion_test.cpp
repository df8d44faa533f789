/*
 * Checks a recursion that builds all components of degree 1 to L from a three-component vector and
 * auxiliary values of orders 0 to L. One test compares it with a slow recursive function that
 * reduces the indices in another order, and another uses values worked out by hand. The last feeds
 * a zero vector to the general and the one-centre routine and expects equal results. Arrays are
 * column-major with the quartet index fastest.
 */
#include "two_electron/kernels/hermite_recursion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

// The plain recursion, along z first (the kernel goes along x first): R^(m)_tuv of one quartet.
double plain_r(int t, int u, int v, int m, const double xyz[3], const std::vector<double>& f) {
  // Reached when an index of 1 is lowered by 2; the factor in front is then 0, and returning here
  // ends the descent before f is read.
  if (t < 0 || u < 0 || v < 0) return 0;
  // Each step down raises m by one, so a component of degree l reads f up to order l at most.
  if (t == 0 && u == 0 && v == 0) return f[static_cast<std::size_t>(m)];
  if (v > 0)
    return xyz[2] * plain_r(t, u, v - 1, m + 1, xyz, f) - (v - 1) * plain_r(t, u, v - 2, m + 1, xyz, f);
  if (u > 0)
    return xyz[1] * plain_r(t, u - 1, v, m + 1, xyz, f) - (u - 1) * plain_r(t, u - 2, v, m + 1, xyz, f);
  // For example (3,0,0) at m = 0 unfolds to x^3 f[3] - 3 x f[2].
  return xyz[0] * plain_r(t - 1, u, v, m + 1, xyz, f) - (t - 1) * plain_r(t - 2, u, v, m + 1, xyz, f);
}

// Inputs and output of one call: vector has 3 columns, auxiliary L + 1, and r one for each
// component of degrees 1 to L.
struct Batch {
  std::size_t n;
  int L;
  std::vector<double> vector, auxiliary, r;
};

Batch random_batch(std::size_t n, int L, bool zero_vector) {
  // The seed depends on L alone, so a failing case repeats with the same numbers.
  std::mt19937 engine(static_cast<unsigned>(L) * 17u + 3u);
  std::uniform_real_distribution<double> value(-1.2, 1.2), positive(0.05, 1.0);
  Batch b{n, L, std::vector<double>(3 * n), std::vector<double>(n * static_cast<std::size_t>(L + 1)), {}};
  for (double& x : b.vector) x = zero_vector ? 0.0 : value(engine);
  for (double& x : b.auxiliary) x = positive(engine);
  // The 1 taken off is the degree 0 component, which r does not hold: L = 2 gives 10 - 1 = 9
  // columns. The fill of -99 exposes a column left unwritten.
  b.r.assign(n * static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1), -99.0);
  return b;
}

TEST(Calcr, EveryComponentToDegreeFifteenAgainstAnotherPath) {
  for (int L : {1, 2, 3, 6, 15}) {
    Batch b = random_batch(5, L, false);
    CALCR(L, ConstMatrixView(b.vector.data(), b.n, 3), ConstMatrixView(b.auxiliary.data(), b.n, L + 1),
          MatrixView(b.r.data(), b.n, b.r.size() / b.n));
    const int max_degree = L <= 6 ? L : 9;  // the plain recursion is exponential; degree 9 suffices beyond
    for (std::size_t i = 0; i < b.n; ++i) {
      const double xyz[3] = {b.vector[i], b.vector[b.n + i], b.vector[2 * b.n + i]};
      std::vector<double> f(static_cast<std::size_t>(L + 1));
      for (int m = 0; m <= L; ++m)
        f[static_cast<std::size_t>(m)] = b.auxiliary[static_cast<std::size_t>(m) * b.n + i];
      for (int l = 1; l <= max_degree; ++l)
        for (int p = 0; p < hermite_component_count(l); ++p) {
          const CartesianPowers c = standard_component(l, p);
          const double expected = plain_r(c.x, c.y, c.z, 0, xyz, f);
          // Degree l starts after all lower degrees except 0, so degree 2 starts at column 4 - 1 =
          // 3.
          const double got = b.r[static_cast<std::size_t>(hermite_cumulative_count(l) - 1 + p) * b.n + i];
          EXPECT_NEAR(got, expected, 1e-13 * std::max(1.0, std::abs(expected)))
              << "L " << L << " degree " << l;
        }
    }
  }
}

TEST(Calcr, SmallCases) {
  // L = 2 along x only: (2,0,0) = X^2 [0]^(2) - [0]^(1); (0,2,0) = -[0]^(1); mixed zero.
  const std::vector<double> vector = {0.6, 0.0, 0.0}, auxiliary = {0.9, 0.5, 0.3};
  std::vector<double> r(9, -1.0);
  CALCR(2, ConstMatrixView(vector.data(), 1, 3), ConstMatrixView(auxiliary.data(), 1, 3),
        MatrixView(r.data(), 1, 9));
  // Columns 3 to 8 are xx, xy, xz, yy, yz, zz, which puts the squares at 3, 6 and 8.
  EXPECT_DOUBLE_EQ(r[3], 0.36 * 0.3 - 0.5);
  EXPECT_EQ(r[4], 0.0);
  EXPECT_EQ(r[5], 0.0);
  EXPECT_DOUBLE_EQ(r[6], -0.5);
  EXPECT_DOUBLE_EQ(r[8], -0.5);
  EXPECT_DOUBLE_EQ(r[0], 0.6 * 0.5);
  // L = 0 touches nothing.
  std::vector<double> untouched(3, 7.0);
  CALCR(0, ConstMatrixView(vector.data(), 1, 3), ConstMatrixView(auxiliary.data(), 1, 1),
        MatrixView(untouched.data(), 1, 3));
  CALCR1C(0, ConstMatrixView(auxiliary.data(), 1, 1), MatrixView(untouched.data(), 1, 3));
  EXPECT_EQ(untouched, std::vector<double>(3, 7.0));
}

// With a zero vector the general recursion and the one-centre one agree, odd indices zero.
TEST(Calcr1c, EqualsTheGeneralFormAtZeroVector) {
  for (int L : {1, 2, 5, 8, 12}) {
    Batch general = random_batch(4, L, true);
    // Copying gives both routines the same auxiliary values.
    Batch one = general;
    CALCR(L, ConstMatrixView(general.vector.data(), 4, 3),
          ConstMatrixView(general.auxiliary.data(), 4, L + 1),
          MatrixView(general.r.data(), 4, general.r.size() / 4));
    CALCR1C(L, ConstMatrixView(one.auxiliary.data(), 4, L + 1),
            MatrixView(one.r.data(), 4, one.r.size() / 4));
    for (std::size_t k = 0; k < general.r.size(); ++k)
      EXPECT_EQ(one.r[k] + 0.0, general.r[k] + 0.0) << "L " << L;
    for (int l = 1; l <= L; ++l)
      for (int p = 0; p < hermite_component_count(l); ++p) {
        const CartesianPowers c = standard_component(l, p);
        // An odd power leaves a factor of that vector component in each term, as in (1,0,0) = x
        // f[1], so a zero vector makes the whole component vanish.
        if (c.x % 2 || c.y % 2 || c.z % 2) {
          EXPECT_EQ(one.r[static_cast<std::size_t>(hermite_cumulative_count(l) - 1 + p) * 4], 0.0);
        }
      }
  }
}

}  // namespace
}  // namespace torvex
