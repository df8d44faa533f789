#include "gradient/operator_centre.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

struct Ork2Case {
  std::unique_ptr<JobState> job;
  std::vector<double> values, charges, density;
  std::vector<int> columns;  // per (k, m) pair, -1 for none
  int rows = 0, nbf = 0, points = 5;

  Ork2Case() {
    // s and d on the first atom (derivative blocks p; p, f), p and sp on the second.
    job = fixture::make_basis_job({{{0, 0, 0}, {{1, {1.0}, {1.0}, {}}, {6, {0.8}, {1.0}, {}}}},
                                   {{1, 1, 1}, {{3, {0.5}, {1.0}, {}}, {4, {0.7}, {0.4}, {0.6}}}}});
    DERIV1(*job, {});
    nbf = job->sizes.nbf;
    rows = job->basis_indices.naf1(1);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    int next = 0;
    for (int k = 3; k <= 5; ++k)
      for (int m = 1; m <= 2; ++m) {
        const int size =
            shell_entry(job->shell_table.nblkf, 1, k) * shell_entry(job->shell_table.nblkf, 2, m);
        const bool skipped = k == 4 && m == 2;
        columns.push_back(skipped ? -1 : next);
        if (!skipped) next += size;
      }
    values.resize(static_cast<std::size_t>(128 * next));
    for (double& v : values) v = value(random);
    for (int n = 0; n < points; ++n) charges.push_back(1.0 + n);
    density.resize(static_cast<std::size_t>(job->basis_indices.naf(1) * nbf));
    for (double& v : density) v = value(random);
  }

  PointSetPairIntegrals pair(bool operator_terms) const {
    PointSetPairIntegrals p;
    p.derivative_atom = 0;
    p.basis_atom = 1;
    p.points = points;
    p.first_point = 2;
    p.values = values.data();
    p.block_pair_column = [this](int k, int m) {
      return columns[static_cast<std::size_t>((k - 3) * 2 + (m - 1))];
    };
    p.charges = charges;
    p.operator_terms = operator_terms;
    return p;
  }
};

// The matrix term is -sum q V (unscaled, also for the d and f rows); the operator-centre terms summed
// over the points are minus the bra assembly of that matrix term; skipped pairs add nothing.
TEST(OperatorCentre, MatrixAndOperatorTermsBalance) {
  Ork2Case c;
  const int basis_rows = c.job->basis_indices.naf(1);
  std::vector<double> m(static_cast<std::size_t>(c.rows * c.nbf), 0.0);
  Gradient g;
  const ConstMatrixView b(c.density.data(), basis_rows, c.nbf);
  ORK2(*c.job, c.pair(true), MatrixView(m.data(), c.rows, c.nbf), b, g);

  // Derivative block k = 4 (the d shell's p block) against the second atom's p block (columns 7..9).
  const int r0 = shell_entry(c.job->shell_table.ifstrt, 1, 4) - 1 - c.job->basis_indices.nast1(1);
  const int column = c.columns[2];
  for (int j = 0; j < 3; ++j)
    for (int v = 0; v < 3; ++v) {
      double want = 0;
      for (int n = 0; n < c.points; ++n)
        want -= c.charges[static_cast<std::size_t>(n)] *
                c.values[static_cast<std::size_t>(n + 128 * (column + v + 3 * j))];
      EXPECT_NEAR(m[static_cast<std::size_t>(r0 + v + c.rows * (7 + j))], want, 1e-14);
    }
  // The skipped pair (the p block against the sp block, columns 10..13) stays zero.
  for (int j = 10; j < 14; ++j) EXPECT_EQ(m[static_cast<std::size_t>(r0 + c.rows * j)], 0.0);

  Gradient basis_part;
  GASSEM(*c.job, 0, MatrixView(m.data(), c.rows, c.nbf), basis_part, b);
  for (int d = 0; d < 3; ++d) {
    double points = 0;
    for (int n = 0; n < c.points; ++n) points += g(2 + n, d);
    EXPECT_NEAR(points, -basis_part(0, d), 1e-12);
    EXPECT_GT(std::abs(points), 1e-3);
    EXPECT_EQ(g(0, d), 0.0);
    EXPECT_EQ(g(7, d), 0.0);
  }
}

TEST(OperatorCentre, PointChargesAndEmptyBatchesLeaveTheGradient) {
  Ork2Case c;
  const ConstMatrixView b(c.density.data(), c.job->basis_indices.naf(1), c.nbf);
  std::vector<double> m(static_cast<std::size_t>(c.rows * c.nbf), 0.0);
  Gradient g;
  int rotations = 0;
  PointSetPairIntegrals charges = c.pair(false);
  charges.to_molecular_frame = [&rotations](int, int, double*) { ++rotations; };
  ORK2(*c.job, charges, MatrixView(m.data(), c.rows, c.nbf), b, g);
  for (double v : g.values) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(rotations, 5);  // one per computed block pair, for the matrix term only

  std::vector<double> untouched(m.size(), 0.0);
  PointSetPairIntegrals empty = c.pair(true);
  empty.points = 0;
  ORK2(*c.job, empty, MatrixView(untouched.data(), c.rows, c.nbf), b, g);
  for (double v : untouched) EXPECT_EQ(v, 0.0);
  for (double v : g.values) EXPECT_EQ(v, 0.0);
}

TEST(OperatorCentre, CopyAddsAPackedBlock) {
  std::vector<double> m(4 * 5, 1.0);
  const double x[6] = {1, 2, 3, 4, 5, 6};
  COPYIT2(2, 3, x, 1, 2, MatrixView(m.data(), 4, 5));
  EXPECT_EQ(m[1 + 4 * 2], 2.0);
  EXPECT_EQ(m[2 + 4 * 4], 7.0);
  EXPECT_EQ(m[0 + 4 * 2], 1.0);
}

}  // namespace
}  // namespace torvex
