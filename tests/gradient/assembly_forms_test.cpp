#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "records/process_exit.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

template <class F>
int stop_status(F&& f) {
  try {
    f();
  } catch (const ProcessExit& e) {
    return e.status;
  }
  return -1;
}

// The same operands in the four forms give the same gradient when cart_norm_d = sqrt(3), and the
// weighted grid form with unit weights equals the plain one. A fresh copy goes into each matrix form,
// which scales its derivative operand.
TEST(AssemblyForms, AllFormsAgree) {
  const double cnd = std::sqrt(3.0);
  const struct {
    int ks, kd;
  } pairs[] = {{1, 3}, {3, 1}, {4, 4}, {3, 6}, {6, 3}, {6, 10}, {4, 1}, {4, 3}, {4, 6}};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-1, 1);
  const int n = 37;
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << "ks " << p.ks << " kd " << p.kd);
    std::vector<double> x(128 * 10), y(128 * 10), w(128, 1.0);
    for (double& v : x) v = value(random);
    for (double& v : y) v = value(random);
    std::vector<double> rows_a(static_cast<std::size_t>(p.kd * n)),
        rows_b(static_cast<std::size_t>(p.ks * n));
    std::vector<double> cols_a(static_cast<std::size_t>(n * p.kd)),
        cols_b(static_cast<std::size_t>(n * p.ks));
    for (int k = 0; k < n; ++k) {
      for (int v = 0; v < p.kd; ++v)
        rows_a[static_cast<std::size_t>(v + k * p.kd)] = cols_a[static_cast<std::size_t>(k + v * n)] =
            x[static_cast<std::size_t>(k + 128 * v)];
      for (int u = 0; u < p.ks; ++u)
        rows_b[static_cast<std::size_t>(u + k * p.ks)] = cols_b[static_cast<std::size_t>(k + u * n)] =
            y[static_cast<std::size_t>(k + 128 * u)];
    }
    Gradient grid, weighted, rows, columns;
    GASSBL(4, p.kd, p.ks, n, x.data(), y.data(), grid, cnd);
    GASSBLJ(4, p.kd, p.ks, n, x.data(), y.data(), w.data(), weighted, cnd);
    GASSEMJ(4, p.kd, p.ks, n, rows_a.data(), rows, rows_b.data(), cnd);
    GASSEMJT(4, p.kd, p.ks, n, cols_a.data(), columns, cols_b.data(), cnd);
    double size = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(weighted(4, c), grid(4, c), 1e-13);
      EXPECT_NEAR(rows(4, c), grid(4, c), 1e-13);
      EXPECT_NEAR(columns(4, c), grid(4, c), 1e-13);
      size += std::abs(grid(4, c));
    }
    EXPECT_GT(size, 0.1);
    for (int atom : {3, 5})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(grid(atom, c), 0.0);
  }
}

// The point-batch form gives, point by point, exactly what the row-matrix form gives for the
// charge-weighted block of that point, and leaves its operand alone; points run past one chunk.
TEST(AssemblyForms, PointBatchFormIsTheRowFormPerPoint) {
  const double cnd = 1.7;
  const DerivativePattern patterns[] = {DerivativePattern::PFROMS,   DerivativePattern::SFROMP,
                                        DerivativePattern::SPFROMSP, DerivativePattern::DFROMP,
                                        DerivativePattern::PFROMD,   DerivativePattern::FFROMD};
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1, 1);
  const int np = 150, ld = 160, n = 4, ldb = 12, first = 20;
  for (DerivativePattern pattern : patterns) {
    const PatternShape shape = pattern_shape(pattern);
    const int kd = shape.derivative;
    SCOPED_TRACE(testing::Message() << "kd " << kd << " ks " << shape.source);
    std::vector<double> x(static_cast<std::size_t>(ld * kd * n)), q(np), b(static_cast<std::size_t>(ldb * n));
    for (double& v : x) v = value(random);
    for (double& v : q) v = value(random);
    for (double& v : b) v = value(random);
    const std::vector<double> kept = x;
    Gradient batch, single;
    assemble_rows_by_point(pattern, first, np, n, batch, x.data(), kd, ld, q.data(), b.data(), ldb, cnd);
    EXPECT_EQ(x, kept);
    for (int k = 0; k < np; ++k) {
      std::vector<double> a(static_cast<std::size_t>(kd * n));
      for (int j = 0; j < n; ++j)
        for (int v = 0; v < kd; ++v)
          a[static_cast<std::size_t>(v + kd * j)] =
              q[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k + ld * (v + kd * j))];
      assemble_rows(pattern, first + k, n, single, a.data(), kd, b.data(), ldb, cnd);
    }
    EXPECT_EQ(batch.values, single.values);
  }
}

TEST(AssemblyForms, NoPointsAddAndScaleNothing) {
  std::vector<double> a(60, 2.0), b(60, 1.0);
  Gradient g;
  GASSEMJ(0, 10, 6, 0, a.data(), g, b.data(), std::sqrt(3.0));
  GASSEMJT(0, 6, 3, 0, a.data(), g, b.data(), std::sqrt(3.0));
  for (double v : a) EXPECT_EQ(v, 2.0);
  for (double v : g.values) EXPECT_EQ(v, 0.0);
}

TEST(AssemblyForms, TypesWithoutAKernelStop) {
  std::vector<double> a(128 * 15), b(128 * 15), w(128);
  Gradient g;
  EXPECT_EQ(stop_status([&] { GASSBL(0, 3, 10, 5, a.data(), b.data(), g, 1.7); }), 1);
  EXPECT_EQ(stop_status([&] { GASSBLJ(0, 3, 15, 5, a.data(), b.data(), w.data(), g, 1.7); }), 1);
  EXPECT_EQ(stop_status([&] { GASSEMJ(0, 1, 2, 5, a.data(), g, b.data(), 1.7); }), 1);
  EXPECT_EQ(stop_status([&] { GASSEMJT(0, 1, 10, 5, a.data(), g, b.data(), 1.7); }), 1);
}

// An s source is contracted as p from s whatever the derivative block's type.
TEST(AssemblyForms, SSourceIsAlwaysPFromS) {
  std::vector<double> x(128 * 6, 0.0), y(128, 0.0);
  x[0] = 1;        // component x of the derivative block at point 0
  x[128 + 1] = 2;  // y at point 1
  x[256 + 2] = 3;  // z at point 2
  y[0] = y[1] = y[2] = 1;
  Gradient g;
  GASSBL(0, 6, 1, 3, x.data(), y.data(), g, 1.7);
  EXPECT_EQ(g(0, 0), 1.0);
  EXPECT_EQ(g(0, 1), 2.0);
  EXPECT_EQ(g(0, 2), 3.0);
}

// After GASSEM the d rows xy, xz, yz of the derivative integrals are divided by cart_norm_d; the g
// block of an f shell's derivative set has no kernel.
TEST(AssemblyForms, GassemScalesDRowsAndStopsAtGBlocks) {
  auto job =
      fixture::make_basis_job({{{0, 0, 0}, {{3, {1.0}, {1.0}, {}}}}, {{1, 1, 1}, {{1, {1.0}, {1.0}, {}}}}});
  DERIV1(*job, {});
  const int nbf = job->sizes.nbf;
  std::vector<double> a(static_cast<std::size_t>(7 * nbf), 1.0), b(static_cast<std::size_t>(3 * nbf), 1.0);
  Gradient g;
  GASSEM(*job, 0, MatrixView(a.data(), 7, nbf), g, ConstMatrixView(b.data(), 3, nbf));
  const double cnd = std::sqrt(3.0);
  for (int r = 0; r < 7; ++r) EXPECT_DOUBLE_EQ(a[static_cast<std::size_t>(r)], r >= 4 ? 1 / cnd : 1.0) << r;

  auto f_job = fixture::make_basis_job({{{0, 0, 0}, {{10, {1.0}, {1.0}, {}}}}});
  DERIV1(*f_job, {});
  std::vector<double> fa(static_cast<std::size_t>(21 * 10), 1.0), fb(100, 1.0);
  EXPECT_EQ(stop_status([&] {
              GASSEM(*f_job, 0, MatrixView(fa.data(), 21, 10), g, ConstMatrixView(fb.data(), 10, 10));
            }),
            1);
}

}  // namespace
}  // namespace torvex
