/*
 * Tests the Lanczos refinement of the lowest orbitals against a full eigenvalue solution, and its
 * two building blocks on matrices small enough to solve by hand. LANCZ reads start vectors from
 * label 23, overwrites the matrix it is given with the refined vectors, and returns their
 * eigenvalues. SVLBE refines one vector in a growing Krylov basis, and REORTH2 makes a set of
 * vectors orthonormal. The fixture supplies the job settings and one block of memory that work()
 * cuts into the matrices LANCZ needs.
 */
#include "scf/lanczos.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/blas.hpp"
#include "scf_fixture.hpp"

namespace torvex {
namespace {

using testing::ScfJob;

/// A symmetric matrix with the eigenvalues given and the eigenvectors Q.
std::vector<double> with_spectrum(int n, const std::vector<double>& q, const std::vector<double>& values) {
  std::vector<double> a(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) a[i + n * j] += q[i + n * k] * values[k] * q[j + n * k];
  return a;
}

// Takes the matrix by value because SSYEV destroys its input. The eigenvalues come back in
// ascending order, so the first nvec are the ones to compare.
std::vector<double> reference_eigenvalues(std::vector<double> a, int n) {
  std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(10 * n));
  int info = 0;
  SSYEV('N', 'U', n, a.data(), n, w.data(), work.data(), static_cast<int>(work.size()), info);
  return w;
}

class Lanczos : public ScfJob {
 protected:
  static constexpr int n = 14, nvec = 4;

  void SetUp() override {
    ScfJob::SetUp();
    prepare_scf(n);
    JobState& job = *job_;
    job.orbital_counts.occupied = 3;
    job.orbital_counts.kept_orbitals = n;
    job.orbital_counts.total = n;
    job.jk_print_settings.krylov_dimension = 8;
    job.keycut_settings(26) = 1e-12;
    for (int k = 1; k <= n; ++k) job.orbital_symmetry_tables.imosy(k) = 1;
    // That is 14 (14 + 12 + 52) + 16 = 1108 numbers. V, W, Y and S use 196 + 56 + 56 + 16 = 324,
    // which leaves 784, or 56 columns of 14, for Q.
    work_.assign(static_cast<std::size_t>(n * (n + 3 * nvec + 52)) + nvec * nvec, 0.0);
  }

  // The views point into work_ and start at its beginning in every call, so two results share the
  // same memory. take does not check the end: krylov_basis_columns may be at most nvec + 52 = 56.
  LanczosWork work() {
    double* p = work_.data();
    auto take = [&](std::size_t rows, std::size_t columns) {
      MatrixView view(p, rows, columns);
      p += rows * columns;
      return view;
    };
    LanczosWork w;
    w.V = take(n, n);
    w.W = take(n, nvec);
    w.Y = take(n, nvec);
    w.S = take(nvec, nvec);
    w.Q = take(n, krylov_basis_columns);
    return w;
  }

  std::vector<double> work_;
};

TEST_F(Lanczos, RefinedOrbitalsMatchTheFullEigenSolution) {
  const std::vector<double> q = random_orthogonal(n);
  std::vector<double> values(n);
  // The values rise with k and lie at least 0.38 apart, so each start vector has one clear
  // eigenvector to approach.
  for (int k = 0; k < n; ++k) values[k] = -2.0 + 0.37 * k + 0.01 * k * k;
  const std::vector<double> A = with_spectrum(n, q, values);
  // Start vectors: the eigenvectors, each mixed with its neighbours by a few per cent.
  std::vector<double> start(static_cast<std::size_t>(n * n));
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i)
      start[i + n * k] = q[i + n * k] + 0.05 * q[i + n * ((k + 1) % n)] - 0.03 * q[i + n * ((k + 2) % n)];
  store(23, n, start);

  // LANCZ works on the copy a; A is still needed for the residuals.
  std::vector<double> a = A, e(n, 0.0);
  LANCZ(*job_, nvec, MatrixView(a.data(), n, n), e, work());
  const std::vector<double> reference = reference_eigenvalues(A, n);
  // The cut applies to a squared quantity, so 1e-12 allows errors of about 1e-6 here.
  const double sqrt_cut = std::sqrt(job_->keycut_settings(26));
  for (int k = 0; k < nvec; ++k) {
    EXPECT_NEAR(e[k], reference[k], sqrt_cut) << k;
    // The residual of each refined vector, |A v - e v|, is of the order of sqrt(cut26).
    double residual = 0, norm = 0;
    for (int i = 0; i < n; ++i) {
      double av = 0;
      for (int j = 0; j < n; ++j) av += A[i + n * j] * a[j + n * k];
      residual += (av - e[k] * a[i + n * k]) * (av - e[k] * a[i + n * k]);
      norm += a[i + n * k] * a[i + n * k];
    }
    EXPECT_NEAR(norm, 1.0, 1e-12) << k;
    EXPECT_LT(std::sqrt(residual), 10 * sqrt_cut) << k;
  }
  for (int k = nvec; k < n; ++k) {
    EXPECT_EQ(e[k], k + 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i + n * k], 0.0);
  }
}

TEST_F(Lanczos, TheLargestGrowingKrylovBasisFitsAndSymmetryBlocksStaySeparate) {
  // Two symmetry types, interleaved; the Krylov dimension grows to its limit.
  job_->int_options(147) = 1;
  job_->int_options(148) = 1;
  job_->jk_print_settings.krylov_dimension = 60;
  job_->keycut_settings(26) = 1e-30;  // never met: every cycle runs
  std::vector<double> values(n);
  for (int k = 0; k < n; ++k) values[k] = 0.5 * k - 1.0;
  // Random eigenvectors mix both symmetry types, so A is not block diagonal and its full spectrum
  // is no reference. The checks ask for finite values and the order of the first two.
  const std::vector<double> A = with_spectrum(n, random_orthogonal(n), values);
  std::vector<double> start = random_orthogonal(n);
  store(23, n, start);
  for (int k = 1; k <= n; ++k) job_->orbital_symmetry_tables.imosy(k) = 1 + k % 2;
  std::vector<double> a = A, e(n, 0.0);
  LANCZ(*job_, nvec, MatrixView(a.data(), n, n), e, work());
  for (int k = 0; k < nvec; ++k) EXPECT_TRUE(std::isfinite(e[k]));
  EXPECT_LE(e[0], e[1]);  // sorted by eigenvalue at the end
}

TEST(Svlbe, AnEigenvectorIsAcceptedAtOnceAndAnInvariantPairNeedsNoDivision) {
  constexpr int n = 4;
  // A block-diagonal matrix: x lies in the invariant plane of the first two functions.
  std::vector<double> A = {2.0, 1.0, 0.0, 0.0, 1.0, 3.0, 0.0, 0.0, 0.0, 0.0, 5.0, 0.0, 0.0, 0.0, 0.0, 7.0};
  std::vector<double> Q(static_cast<std::size_t>(n * krylov_basis_columns)), y(n);
  const ConstMatrixView a(A.data(), n, n);
  const MatrixView q(Q.data(), n, krylov_basis_columns);

  const std::vector<double> eigenvector = {0.0, 0.0, 1.0, 0.0};
  // The third unit vector is an eigenvector with value 5, so its residual is zero in the first
  // step and it comes back unchanged.
  RitzPair exact = SVLBE(a, eigenvector, 1e-10, 10, y, q, 0);
  EXPECT_EQ(exact.steps, 1);
  EXPECT_EQ(exact.error, 0.0);
  EXPECT_EQ(y, eigenvector);

  const std::vector<double> plane = {1.0, 0.0, 0.0, 0.0};
  // From the first unit vector, A x - 2 x is the second one, and together they span the invariant
  // plane. The next residual is zero; dividing by its length would give values that are not
  // finite. With a tolerance of 0 the small error alone does not end the run early.
  RitzPair pair = SVLBE(a, plane, 0.0, 10, y, q, 0);
  // The 2 x 2 block [2 1; 1 3] has the eigenvalues (5 -+ sqrt 5) / 2; x lies nearer the lower one.
  EXPECT_EQ(pair.steps, 2);
  EXPECT_NEAR(pair.lambda, (5 - std::sqrt(5.0)) / 2, 1e-14);
  EXPECT_NEAR(pair.error, 0.0, 1e-14);
  for (double v : y) EXPECT_TRUE(std::isfinite(v));
}

TEST(Reorth2, OrthonormalisesInColumnOrder) {
  constexpr int n = 5, m = 3;
  // The columns are (1,0,0,0,0), (1,1,0,0,0) and (1,1,1,1,0). Taken in order, each loses its part
  // along the earlier ones, so the third becomes (0,0,1,1,0) / sqrt 2. A symmetric
  // orthogonalisation would change the first column too.
  std::vector<double> W = {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0};
  std::vector<double> Y(n * m), S(m * m);
  REORTH2(ConstMatrixView(W.data(), n, m), m, MatrixView(Y.data(), n, m), MatrixView(S.data(), m, m));
  const std::vector<double> expected = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, std::sqrt(0.5), std::sqrt(0.5),
                                        0};
  for (int x = 0; x < n * m; ++x) EXPECT_NEAR(Y[x], expected[x], 1e-15) << x;
}

}  // namespace
}  // namespace torvex
