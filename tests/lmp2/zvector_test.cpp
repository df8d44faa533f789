#include "lmp2/zvector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lmp2_fixture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::FactorisedIntegrals;

// Orbitals, energies and integrals of a small closed shell: o occupied below a gap.
class ZvectorJob : public testing::StripStoreJob {
 protected:
  void prepare_orbitals(int n, int o, double gap = 1.0, double integral_size = 0.3) {
    prepare(n);
    n_ = n;
    o_ = o;
    job_->orbital_counts.occupied = o;
    const lmp2::Matrix unit = [n] {
      lmp2::Matrix s(n, n);
      for (int i = 0; i < n; ++i) s(i, i) = 1.0;
      return s;
    }();
    orbitals_ = testing::orthonormal_columns(unit, n, random_);
    std::uniform_real_distribution<double> spread(0.0, 0.5);
    for (int k = 1; k <= n; ++k)
      job_->hf_saved_state.orbital_energies(to_size(k)) = (k <= o ? -gap : gap) + spread(random_);
    integrals_ = std::make_unique<FactorisedIntegrals>(n, 3, random_, integral_size);
    torvex::store(*job_, 1003, orbitals_);
  }

  // The solution of (eps_a - eps_i) z + C_v^T G[C_v z C_o^T + transpose] C_o = -Y, densely.
  lmp2::Matrix dense_solution(const lmp2::Matrix& y) {
    const int v = n_ - o_;
    const int size = v * o_;
    lmp2::Matrix op(size, size);
    const ConstMatrixView occupied = lmp2::column_block(orbitals_, 0, o_);
    const ConstMatrixView virtuals = lmp2::column_block(orbitals_, o_, v);
    for (int column = 0; column < size; ++column) {
      lmp2::Matrix e(v, o_);
      e.span()[to_size(column)] = 1.0;
      lmp2::Matrix d = lmp2::product(lmp2::product(virtuals, e), lmp2::N, occupied, lmp2::T);
      lmp2::add(d, lmp2::transposed(d));
      const lmp2::Matrix g = two_j_minus_k((*integrals_)(d));
      const lmp2::Matrix image = lmp2::product(lmp2::product(virtuals, lmp2::T, g, lmp2::N), occupied);
      for (int row = 0; row < size; ++row) op(row, column) = image.span()[to_size(row)];
      const int a = column % v;
      const int i = column / v;
      op(column, column) += energy(o_ + a) - energy(i);
    }
    std::vector<double> rhs(to_size(size));
    for (int i = 0; i < o_; ++i)
      for (int a = 0; a < v; ++a) rhs[to_size(a + v * i)] = -y(o_ + a, i);
    const std::vector<double> z = testing::dense_solve(op, rhs);
    lmp2::Matrix full(n_, o_);
    for (int i = 0; i < o_; ++i)
      for (int a = 0; a < v; ++a) full(o_ + a, i) = z[to_size(a + v * i)];
    return full;
  }
  double energy(int k) const { return job_->hf_saved_state.orbital_energies(to_size(k + 1)); }

  lmp2::Matrix solve(const lmp2::Matrix& y) {
    torvex::store(*job_, 50, y);
    ZZVECTOR(*job_, integrals_->builder(), 2);
    return torvex::stored(*job_, 59, n_, o_);
  }

  int n_ = 0;
  int o_ = 0;
  lmp2::Matrix orbitals_;
  std::unique_ptr<FactorisedIntegrals> integrals_;
};

TEST_F(ZvectorJob, MatchesTheDenseSolveAtTheTightenedThreshold) {
  prepare_orbitals(8, 3);
  job_->int_options(445) = 1000;
  job_->print_levels(174) = 2;
  const lmp2::Matrix y = testing::random_matrix(8, 3, random_);
  const lmp2::Matrix z = solve(y);
  EXPECT_LT(testing::largest_difference(z, dense_solution(y)), 1e-8);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(z(k, i), 0.0);
  const std::string text = printed();
  EXPECT_NE(text.find(" cphf iteration number: "), std::string::npos);
  EXPECT_NE(text.find(" cphf converged in "), std::string::npos);
  EXPECT_EQ(text.find("Restart"), std::string::npos);
}

TEST_F(ZvectorJob, OneRotationIsSolvedExactly) {
  // v o = 1: the second trial vector is A b_1 less its projection, zero: the one-vector solve is exact.
  prepare_orbitals(2, 1);
  job_->int_options(445) = 1000;
  const lmp2::Matrix y = testing::random_matrix(2, 1, random_);
  EXPECT_LT(testing::largest_difference(solve(y), dense_solution(y)), 1e-12);
}

TEST_F(ZvectorJob, ExhaustedTrialSpaceEndsConverged) {
  // v o = 4: four trial vectors span the space; the fifth is rounding noise.
  prepare_orbitals(4, 2, 0.3, 0.6);
  job_->int_options(445) = 1000000;
  job_->print_levels(174) = 2;
  const lmp2::Matrix y = testing::random_matrix(4, 2, random_);
  EXPECT_LT(testing::largest_difference(solve(y), dense_solution(y)), 1e-10);
  const std::string text = printed();
  EXPECT_NE(text.find(" cphf converged in            3 iterations"), std::string::npos) << text;
  EXPECT_EQ(text.find(" cphf iteration number:            4"), std::string::npos) << text;
}

TEST_F(ZvectorJob, ZeroRightHandSideGivesZeroWithoutABuild) {
  prepare_orbitals(6, 2);
  const lmp2::Matrix z = solve(lmp2::Matrix(6, 2));
  for (double x : z.span()) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(integrals_->builds, 0);
}

TEST_F(ZvectorJob, RestartStillConverges) {
  // A small gap makes 1 - A nearly singular: the coefficients pass 10 after nineteen iterations
  // and the solve restarts from b_1 and the solution so far.
  random_.seed(1);
  prepare_orbitals(9, 4, 0.1, 0.3);
  job_->int_options(445) = 1000;
  job_->print_levels(174) = 2;
  const lmp2::Matrix y = testing::random_matrix(9, 4, random_);
  const lmp2::Matrix z = solve(y);
  const std::string text = printed();
  EXPECT_NE(text.find("Restart **"), std::string::npos);
  EXPECT_LT(testing::largest_difference(z, dense_solution(y)), 1e-7);
}

TEST_F(ZvectorJob, ThresholdAndModeLabels) {
  EXPECT_EQ((ZvectorSettings{0, 4}.threshold()), 1.249999968422344e-06);
  EXPECT_EQ((ZvectorSettings{0, 0}.threshold()), 4.999999873689376e-06);
  EXPECT_EQ((ZvectorSettings{0, -3}.threshold()), 4.999999873689376e-06);
  // Mode 1 reads label 20, the orbitals of label 6 and orbital_energies, and writes label 19.
  prepare_orbitals(5, 2);
  for (int k = 1; k <= 5; ++k)
    job_->orbital_energies.values(to_size(k)) = job_->hf_saved_state.orbital_energies(to_size(k));
  torvex::store(*job_, 6, orbitals_);
  const lmp2::Matrix y = testing::random_matrix(5, 2, random_);
  torvex::store(*job_, 20, y);
  job_->int_options(445) = 1000;
  ZZVECTOR(*job_, integrals_->builder(), 1);
  EXPECT_LT(testing::largest_difference(torvex::stored(*job_, 19, 5, 2), dense_solution(y)), 1e-8);
}

TEST(GaussJordan, InvertsWithFullPivotingAndRefusesSingularMatrices) {
  lmp2::Matrix a(3, 3);
  const double values[] = {0.0, 2.0, 1.0, 1.0, 0.0, 3.0, 4.0, 1.0, 0.0};
  std::copy(std::begin(values), std::end(values), a.span().begin());
  const lmp2::Matrix original = a;
  lmp2::Matrix b(3, 1);
  b(0, 0) = 1.0, b(1, 0) = 2.0, b(2, 0) = 3.0;
  GAUSSJ1(a, b);
  const lmp2::Matrix unit = lmp2::product(original, a);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(unit(i, j), i == j ? 1.0 : 0.0, 1e-14);
  const lmp2::Matrix back = lmp2::product(original, b);
  EXPECT_NEAR(back(0, 0), 1.0, 1e-14);
  EXPECT_NEAR(back(2, 0), 3.0, 1e-14);

  lmp2::Matrix singular(2, 2);
  singular(0, 0) = 1.0, singular(0, 1) = 2.0, singular(1, 0) = 2.0, singular(1, 1) = 4.0;
  lmp2::Matrix rhs(2, 1);
  EXPECT_FATAL(GAUSSJ1(singular, rhs));
  lmp2::Matrix nan(2, 2);
  nan(0, 0) = nan(1, 1) = std::nan("");
  EXPECT_FATAL(GAUSSJ1(nan, rhs));
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// G[D] = lambda D: with orthonormal orbitals A is diagonal, A x(a, i) = lambda x(a, i) /
// (eps_i - eps_(o+a)).
JkBuilder scaled_density(double lambda) {
  return [lambda](JobState&, ConstMatrixView d) {
    const auto n = d.rows();
    std::vector<double> scaled(n * n);
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t r = 0; r < n; ++r) scaled[r + n * c] = lambda * d(r, c);
    return CoulombExchange{static_cast<int>(n), scaled, scaled};
  };
}

TEST_F(ZvectorJob, EndlessRestartsAreFatal) {
  // A has eigenvalues on both sides of 1: the coefficients grow past 10 in every cycle.
  prepare_orbitals(5, 2);
  // Eigenvalues 1 / (eps_a - eps_i) of A: 0.985, 1.015, 0.976, 0.966, 0.995, 0.957.
  const double gaps[] = {1.03, 0.97, 1.05};
  job_->hf_saved_state.orbital_energies(1) = -0.5;
  job_->hf_saved_state.orbital_energies(2) = -0.52;
  for (int a = 0; a < 3; ++a) job_->hf_saved_state.orbital_energies(to_size(3 + a)) = 0.5 * gaps[a];
  torvex::store(*job_, 50, testing::random_matrix(5, 2, random_));
  job_->print_levels(174) = 2;
  job_->int_options(445) = 2147483647;  // a threshold below the rounding of z
  const std::string text = fatal_output([&] { ZZVECTOR(*job_, scaled_density(-1.0), 2); });
  EXPECT_NE(text.find(" cphf not converged in           35 iterations"), std::string::npos) << text;
  int restarts = 0;
  for (auto at = text.find("Restart **"); at != std::string::npos; at = text.find("Restart **", at + 1))
    ++restarts;
  EXPECT_EQ(restarts, max_zvector_restarts);
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// The vector utilities of the subspace against element sums written out here: <x|y> as the trace
// of x^T y (also through the o x o product), t - c b, z + c b, the copy, the zero and the scaled density.
TEST(ZvectorUtilities, InnerProductsAndUpdatesOverRotationVectors) {
  lmp2::Matrix x(3, 2), y(3, 2);
  for (int k = 0; k < 6; ++k) {
    x.span()[to_size(k)] = 0.5 + k;
    y.span()[to_size(k)] = 1.0 - 0.25 * k * k;
  }
  const lmp2::Matrix xty = lmp2::product(x, lmp2::T, y, lmp2::N);
  EXPECT_DOUBLE_EQ(BIBJ(x, y), xty(0, 0) + xty(1, 1));
  double elementwise = 0;
  for (int k = 0; k < 6; ++k) elementwise += x.span()[to_size(k)] * y.span()[to_size(k)];
  EXPECT_NEAR(ZBIBJ(x, y), elementwise, 1e-14 * std::abs(elementwise));
  EXPECT_EQ(ZBIBJ(lmp2::Matrix(3, 0), lmp2::Matrix(3, 0)), 0.0);
  lmp2::Matrix t = y;
  BMAKE(2.0, t, x);
  lmp2::Matrix z = y;
  ZVECTOR(2.0, z, x);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t.span()[to_size(k)], y.span()[to_size(k)] - 2.0 * x.span()[to_size(k)]);
    EXPECT_EQ(z.span()[to_size(k)], y.span()[to_size(k)] + 2.0 * x.span()[to_size(k)]);
  }
  lmp2::Matrix copy;
  COPYBMAT(x, copy);
  EXPECT_EQ(BIBJ(copy, copy), BIBJ(x, x));
  ZEROBPF(copy);
  EXPECT_EQ(BIBJ(copy, copy), 0.0);
  SCALDEN(-0.5, z);
  EXPECT_EQ(z(2, 1), -0.5 * (y(2, 1) + 2.0 * x(2, 1)));
}

// A x split into its stages: the density C_v x C_o^T of WDENFRBL, and AACTONB of G, here G = D,
// against the element formula.
TEST(ZvectorUtilities, TheActionOfAIsTheProjectedBuildOverTheEnergyGaps) {
  const int n = 3, o = 1;
  lmp2::Matrix c(n, n);
  for (int k = 0; k < n * n; ++k) c.span()[to_size(k)] = std::sin(1.0 + k);
  const std::vector<double> eps = {-1.0, 0.5, 2.0};
  const ZvectorProblem problem{c, eps, o};
  lmp2::Matrix x(n - o, o);
  x(0, 0) = 0.3, x(1, 0) = -0.7;
  const lmp2::Matrix d = WDENFRBL(problem, x);
  for (int r = 0; r < n; ++r)
    for (int s = 0; s < n; ++s)
      EXPECT_NEAR(d(r, s), (c(r, 1) * x(0, 0) + c(r, 2) * x(1, 0)) * c(s, 0), 1e-15);
  const lmp2::Matrix ax = AACTONB(problem, d);
  for (int a = 0; a < n - o; ++a) {
    double sum = 0;
    for (int r = 0; r < n; ++r)
      for (int s = 0; s < n; ++s) sum += c(r, o + a) * d(r, s) * c(s, 0);
    EXPECT_NEAR(ax(a, 0), sum / (eps[0] - eps[to_size(o + a)]), 1e-14);
  }
}

}  // namespace
}  // namespace torvex
