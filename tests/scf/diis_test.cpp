#include "scf/diis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "numerics/blas.hpp"
#include "scf_fixture.hpp"
#include "storage/nxn_file.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::ScfJob;

double sum_of(const std::vector<double>& c) {
  return std::accumulate(c.begin(), c.end(), 0.0);
}

class Diis : public ScfJob {
 protected:
  static constexpr int n = 5;

  void SetUp() override {
    ScfJob::SetUp();
    prepare_scf(n);
    DIINIT(*job_, run_, 0.0);
  }

  /// Stores one (F, E) pair through PULAY as iteration `iter`; returns F.
  std::vector<double> add_pair(int iter, double error_scale) {
    std::vector<double> F = random_symmetric(n), E = random_antisymmetric(n, error_scale);
    std::vector<double> f = F;
    PULAY(*job_, run_, iter, f, E);
    return F;
  }

  /// The bordered DIIS equations [B 1; 1 0] (c, mu) = (0, 1), solved directly.
  std::vector<double> bordered_solve() {
    const int k = run_.diis.count, order = k + 1;
    std::vector<double> A(static_cast<std::size_t>(order * order)), rhs(static_cast<std::size_t>(order), 0.0);
    for (int j = 1; j <= order; ++j)
      for (int i = 1; i <= order; ++i) A[(i - 1) + order * (j - 1)] = run_.diis.B(i, j);
    rhs[k] = 1.0;
    std::vector<int> pivots(static_cast<std::size_t>(order));
    int info = 0;
    SGESV(order, 1, A.data(), order, pivots.data(), rhs.data(), order, info);
    EXPECT_EQ(info, 0);
    rhs.resize(static_cast<std::size_t>(k));
    return rhs;
  }
};

TEST_F(Diis, PulayStoresEightTimesThePackedErrorProducts) {
  std::vector<double> E1 = random_antisymmetric(n, 1.0), E2 = random_antisymmetric(n, 1.0);
  std::vector<double> F = random_symmetric(n), e = E1;
  PULAY(*job_, run_, 1, F, e);
  F = random_symmetric(n);
  e = E2;
  PULAY(*job_, run_, 2, F, e);
  ASSERT_EQ(run_.diis.count, 2);
  // Over the upper triangle only: 8 sum_(i<j) e1 e2 = 4 (e1 . e2) of the full antisymmetric pair.
  double full = 0;
  for (std::size_t x = 0; x < E1.size(); ++x) full += E1[x] * E2[x];
  EXPECT_NEAR(run_.diis.B(1, 2), 4 * full, 1e-12);
  EXPECT_EQ(run_.diis.B(2, 1), run_.diis.B(1, 2));
  EXPECT_EQ(run_.diis.B(3, 3), 0.0);  // the border stays as DIINIT left it
  EXPECT_EQ(run_.diis.B(3, 1), 1.0);
  double largest = 0;
  for (double x : E2) largest = std::max(largest, std::abs(x));
  EXPECT_EQ(run_.iteration.current_error, largest);
}

TEST_F(Diis, NowqzCoefficientsSumToOneAndSolveTheBorderedSystem) {
  for (int iter = 1; iter <= 4; ++iter) add_pair(iter, 1.0 / iter);
  const DiisCoefficients result = NOWQZ(*job_, run_, 4);
  ASSERT_EQ(result.c.size(), 5u);  // the multiplier last
  std::vector<double> c(result.c.begin(), result.c.begin() + 4);
  EXPECT_NEAR(sum_of(c), 1.0, 1e-12);
  const std::vector<double> direct = bordered_solve();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], direct[i], 1e-10) << i;
  EXPECT_EQ(run_.iteration.diis_in_use, 1);
  EXPECT_EQ(result.restart, 0);
}

// Near convergence the error products fall far below the border's 1 (1e-20 at a largest error
// of 1e-10). The solve must extrapolate there as it does at the start: the same errors scaled
// down give the same coefficients, and the multiplier scales with the products.
TEST_F(Diis, TheSolveExtrapolatesWhateverTheSizeOfTheErrors) {
  std::vector<std::vector<double>> errors;
  for (int k = 1; k <= 5; ++k) errors.push_back(random_antisymmetric(n, 1.0 / k));
  const auto solve_scaled = [&](double scale) {
    DIINIT(*job_, run_, 0.0);
    for (int k = 0; k < 5; ++k) {
      std::vector<double> F = random_symmetric(n), E = errors[k];
      for (double& x : E) x *= scale;
      PULAY(*job_, run_, k + 1, F, E);
    }
    return NOWQZ(*job_, run_, 5).c;
  };
  const std::vector<double> plain = solve_scaled(1.0);
  const std::vector<double> direct = bordered_solve();
  // Not the mean of the five: the test below means something.
  EXPECT_GT(std::abs(plain[0] - 0.2), 0.05);
  for (double scale : {1e-5, 1e-9}) {
    SCOPED_TRACE(scale);
    const std::vector<double> small = solve_scaled(scale);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(small[i], plain[i], 1e-9) << i;
      EXPECT_NEAR(small[i], direct[i], 1e-9) << i;
    }
    EXPECT_NEAR(small[5] / (scale * scale), plain[5], 1e-9 * std::abs(plain[5]));
  }
}

TEST_F(Diis, ZdiisCombinesTheStoredFockMatrices) {
  std::vector<std::vector<double>> focks;
  for (int iter = 1; iter <= 3; ++iter) focks.push_back(add_pair(iter, 1.0));
  std::vector<double> label8 = random_symmetric(n);
  store(8, n, label8);
  const DiisCoefficients c = NOWQZ(*job_, run_, 3);
  ZDIIS(*job_, run_, 3);
  const std::vector<double> combined = stored(8, n);
  for (std::size_t x = 0; x < combined.size(); ++x) {
    double expected = 0;
    for (int i = 0; i < 3; ++i) expected += c.c[i] * focks[i][x];
    EXPECT_NEAR(combined[x], expected, 1e-12);
  }
}

TEST_F(Diis, ATinyErrorEmptiesTheHistoryAndItsProducts) {
  for (int iter = 1; iter <= 3; ++iter) add_pair(iter, 1.0);
  add_pair(4, 1e-14);
  // The history holds the current pair alone, and B no longer keeps the old products, which
  // would serve as the border of the next solve.
  EXPECT_EQ(run_.diis.count, 1);
  EXPECT_EQ(run_.diis.B(1, 2), 1.0);
  EXPECT_EQ(run_.diis.B(2, 2), 0.0);
  EXPECT_EQ(run_.diis.B(2, 3), 1.0);
  add_pair(5, 0.5);
  const DiisCoefficients result = NOWQZ(*job_, run_, 5);
  EXPECT_NEAR(result.c[0] + result.c[1], 1.0, 1e-12);
}

TEST_F(Diis, StoresFromTheStartThresholdOnAndThenAlways) {
  job_->diis_settings.start_threshold = 0.1;
  DIINIT(*job_, run_, job_->diis_settings.start_threshold);
  add_pair(1, 1.0);
  EXPECT_EQ(run_.diis.count, 0);
  add_pair(2, 0.01);
  EXPECT_EQ(run_.diis.count, 1);
  add_pair(3, 5.0);
  EXPECT_EQ(run_.diis.count, 2);
  DIINIT(*job_, run_, 0.0);
  EXPECT_EQ(run_.diis.threshold, 100.0);
}

TEST_F(Diis, AFullHistoryOverwritesTheOldestSlot) {
  job_->diis_settings.max_vectors = 3;
  for (int iter : {1, 2, 3}) add_pair(iter, 1.0);
  run_.history.slot_iteration(2) = 0;  // slot 2 is now the oldest
  job_->scf_energies.term1 = -7.5;
  EXPECT_EQ(GETNDIIS(*job_, run_, 9), 2);
  EXPECT_EQ(run_.diis.count, 3);
  EXPECT_EQ(run_.history.slot_iteration(2), 9);
  EXPECT_EQ(run_.history.slot_energy(2), -7.5);
}

TEST_F(Diis, HistoriesThatDoNotFitTheMatrixAreRefused) {
  job_->diis_settings.max_vectors = 50;
  EXPECT_FATAL(DIINIT(*job_, run_, 0.0));
  job_->diis_settings.max_vectors = 0;
  EXPECT_FATAL(DIINIT(*job_, run_, 0.0));
  job_->diis_settings.max_vectors = 49;
  DIINIT(*job_, run_, 0.0);
}

TEST_F(Diis, KilldiisKeepsTheCurrentSlotAsTheFirst) {
  std::vector<std::vector<double>> focks;
  for (int iter = 1; iter <= 3; ++iter) focks.push_back(add_pair(iter, 1.0));
  const double b22 = run_.diis.B(2, 2);
  std::vector<double> c(4, 0.3);
  KILLDIIS(*job_, run_, 2, c);
  EXPECT_EQ(run_.diis.count, 1);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(run_.diis.B(1, 1), b22);
  EXPECT_EQ(run_.history.slot_iteration(1), 2);
  std::vector<double> first(static_cast<std::size_t>(n * n));
  RDNXNL(*job_, diis_first_record + 1, first, 1);
  for (std::size_t x = 0; x < first.size(); ++x) EXPECT_NEAR(first[x], focks[1][x], 1e-15);
}

TEST_F(Diis, TheRobustSolverKeepsHalfOnTheLowestEnergySlot) {
  for (int iter = 1; iter <= 4; ++iter) {
    job_->scf_energies.term1 = -1.0 - 0.1 * iter;
    add_pair(iter, 1.0 / iter);
  }
  job_->int_options(379) = 1;
  const DiisCoefficients result = DIIS(*job_, run_);
  ASSERT_EQ(result.c.size(), 4u);
  EXPECT_NEAR(sum_of(result.c), 1.0, 1e-12);
  EXPECT_GE(result.c[3], 0.5 - 1e-15);  // slot 4 has the lowest energy
  EXPECT_EQ(run_.iteration.diis_in_use, 1);
  // With the key selection on, a latest slot that is not the lowest is taken alone.
  run_.history.key_selection = 1;
  run_.history.slot_energy(2) = -9.0;
  const DiisCoefficients alone = DIIS(*job_, run_);
  EXPECT_EQ(alone.c, (std::vector<double>{0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(alone.restart, 4);
  EXPECT_EQ(run_.iteration.diis_in_use, 0);
  EXPECT_EQ(run_.history.previous_status, 0);
}

TEST_F(Diis, TheRescueTakesAScaledEigenvectorWithoutLargeElements) {
  // B = V diag(1, 2, 3) V^T with V a rotation by theta in the plane of slots 1 and 2: the
  // eigenvectors scaled to sum 1 are known. At theta = -40 degrees the first, (cos, sin) / (cos +
  // sin) = (6.2, -5.2), is nearest the standard coefficients but has an element above 3; the
  // second, (0.456, 0.544), is the nearest of the others. At theta = 0 the unit vectors qualify
  // all and the one of the largest standard coefficient wins.
  struct Case {
    double theta;
    std::vector<double> standard, expected;
  };
  const double t = -40.0 * std::acos(-1.0) / 180.0;
  const double cs = std::cos(t), sn = std::sin(t);
  for (const Case& k : {Case{t, {6.0, -5.0, 0.0}, {-sn / (cs - sn), cs / (cs - sn), 0.0}},
                        Case{0.0, {-2.0, 0.5, 2.5}, {0.0, 0.0, 1.0}}}) {
    SCOPED_TRACE(k.theta);
    const double c = std::cos(k.theta), s = std::sin(k.theta);
    const double v[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};  // v[k] is eigenvector k
    run_.diis.count = 3;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double b = 0;
        for (int e = 0; e < 3; ++e) b += (e + 1) * v[e][i] * v[e][j];
        run_.diis.B(i + 1, j + 1) = b;
      }
    const std::vector<double> chosen = NOWQZSC(*job_, run_, k.standard);
    ASSERT_EQ(chosen.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(chosen[i], k.expected[i], 1e-12) << i;
  }
  DIINIT(*job_, run_, 0.0);
  for (int iter = 1; iter <= 4; ++iter) add_pair(iter, 1.0);
  const std::vector<double> standard = {12.0, -8.0, -3.0, 0.0};
  const std::vector<double> c = NOWQZSC(*job_, run_, standard);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_NEAR(sum_of(c), 1.0, 1e-12);
  // A history that is not finite has no eigenvector to take: the search ends and the standard
  // coefficients stay.
  run_.diis.B(2, 3) = run_.diis.B(3, 2) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(NOWQZSC(*job_, run_, standard), standard);
}

// The robust minimiser over a table of DIIS matrices: every path keeps sum c = 1.
TEST(Appdiis, CoefficientsSumToOneOnEveryPath) {
  struct Case {
    const char* name;
    std::vector<double> B;  // 3 x 3
    std::vector<double> key;
    int status;
  };
  const std::vector<Case> cases = {
      {"sweeps", {4.0, 1.0, 0.5, 1.0, 3.0, 0.2, 0.5, 0.2, 2.0}, {-1.0, -0.9, -0.8}, 0},
      {"negative coupling", {1.0, -0.5, 0.1, -0.5, 0.5, 0.1, 0.1, 0.1, 2.0}, {-1.0, -0.9, -0.8}, 1},
      {"positive coupling", {1.0, 0.6, 0.1, 0.6, 0.5, 0.1, 0.1, 0.1, 2.0}, {-1.0, -0.9, -0.8}, 1},
      {"capped", {1.0, 0.99, 0.0, 0.99, 0.99, 0.0, 0.0, 0.0, 5.0}, {-1.0, -0.9, -0.8}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> B = c.B;
    const ApproximateDiis r =
        APPDIIS(3, ConstMatrixView(B.data(), 3, 3), c.key, 2.0, 2.618030071258545, 0, 20);
    EXPECT_NEAR(sum_of(r.c), 1.0, 1e-12) << c.name;
    if (c.status == 1) {
      EXPECT_EQ(r.status, 1) << c.name;
    }
    for (double x : r.c) EXPECT_LE(std::abs(x), 2.618030071258545 + 1e-12) << c.name;
  }
}

TEST(Appdiis, SweepsMinimiseTheCombinedError) {
  // With emin = gmin the sweeps approach the exact constrained minimum of c^T B c.
  std::vector<double> B = {1.0, 0.3, 0.2, 0.3, 2.0, 0.4, 0.2, 0.4, 3.0};
  const std::vector<double> key = {-3.0, -2.0, -1.0};
  const ApproximateDiis r = APPDIIS(3, ConstMatrixView(B.data(), 3, 3), key, 2.0, 2.618030071258545, 0, 200);
  // The minimum: c proportional to B^-1 1.
  std::vector<double> A = B, ones = {1.0, 1.0, 1.0};
  std::vector<int> pivots(3);
  int info = 0;
  SGESV(3, 1, A.data(), 3, pivots.data(), ones.data(), 3, info);
  const double s = sum_of(ones);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.c[i], ones[i] / s, 1e-9);
}

}  // namespace
}  // namespace torvex
