#include "numerics/blas.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace torvex {
namespace {

TEST(BlasNames, VectorKernels) {
  std::vector<double> x = {1.0, -7.5, 3.0, 0.25};
  std::vector<double> y = {2.0, 1.0, -1.0, 4.0};
  EXPECT_EQ(SDOT(4, x.data(), 1, y.data(), 1), 2.0 - 7.5 - 3.0 + 1.0);
  // Every other element: the stride reaches the routine.
  EXPECT_EQ(SDOT(2, x.data(), 2, y.data(), 2), 2.0 - 3.0);
  EXPECT_EQ(ISAMAX(4, x.data(), 1), 2);
  EXPECT_EQ(SASUM(4, x.data(), 1), 11.75);
  EXPECT_DOUBLE_EQ(SNRM2(2, std::array<double, 2>{3.0, 4.0}.data(), 1), 5.0);
  // A value beyond single precision survives: nothing is narrowed on the way.
  const double fine = 1.0 + 1e-12;
  EXPECT_EQ(SDOT(1, &fine, 1, &fine, 1), fine * fine);

  SAXPY(4, 2.0, x.data(), 1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{4.0, -14.0, 5.0, 4.5}));
  SSCAL(4, 0.5, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{2.0, -7.0, 2.5, 2.25}));
  SSWAP(4, x.data(), 1, y.data(), 1);
  EXPECT_EQ(x, (std::vector<double>{2.0, -7.0, 2.5, 2.25}));
  SCOPY(4, y.data(), 1, x.data(), 1);
  EXPECT_EQ(x, y);
}

TEST(BlasNames, MatrixProductsTakeTheFirstLetterOfTheSelector) {
  // A is 2 x 3, B is 2 x 2, column-major; C = A^T B is 3 x 2.
  const std::vector<double> a = {1, 2, 3, 4, 5, 6};
  const std::vector<double> b = {1, -1, 2, 0.5};
  const std::vector<double> expected = {1 - 2, 3 - 4, 5 - 6, 2 + 1, 6 + 2, 10 + 3};
  std::vector<double> c(6, 99.0);
  SGEMM('T', 'N', 3, 2, 2, 1.0, a.data(), 2, b.data(), 2, 0.0, c.data(), 3);
  EXPECT_EQ(c, expected);
  std::vector<double> words(6, 99.0);
  SGEMM("transpose", "normal", 3, 2, 2, 1.0, a.data(), 2, b.data(), 2, 0.0, words.data(), 3);
  EXPECT_EQ(words, expected);

  // The upper triangle of A^T A + C (3 x 3), the lower one left as it was.
  std::vector<double> gram(9, 1.0);
  SSYRK('U', 'T', 3, 2, 1.0, a.data(), 2, 1.0, gram.data(), 3);
  EXPECT_EQ(gram, (std::vector<double>{1 + 5, 1, 1, 1 + 11, 1 + 25, 1, 1 + 17, 1 + 39, 1 + 61}));

  std::vector<double> y = {1.0, 1.0, 1.0};
  SGEMV("Trans", 2, 3, 2.0, a.data(), 2, std::array<double, 2>{1.0, 1.0}.data(), 1, -1.0, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{2 * 3 - 1, 2 * 7 - 1, 2 * 11 - 1}));
}

TEST(BlasNames, SolversAndEigenvalues) {
  // [[4, 1], [1, 3]]: eigenvalues (7 -+ sqrt 5) / 2.
  std::vector<double> a = {4, 1, 1, 3};
  std::vector<double> w(2);
  std::vector<double> work(16);
  int info = -1;
  SSYEV('V', 'U', 2, a.data(), 2, w.data(), work.data(), 16, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(w[0], (7 - std::sqrt(5.0)) / 2, 1e-14);
  EXPECT_NEAR(w[1], (7 + std::sqrt(5.0)) / 2, 1e-14);
  EXPECT_NEAR(4 * a[0] + 1 * a[1], w[0] * a[0], 1e-13);  // column 1 is an eigenvector

  std::vector<double> d = {2, 2};
  std::vector<double> e = {1};
  std::vector<double> z(4);
  SSTEQR('I', 2, d.data(), e.data(), z.data(), 2, work.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(d[0], 1.0, 1e-14);
  EXPECT_NEAR(d[1], 3.0, 1e-14);

  std::vector<double> g = {4, 1, 1, 3};
  std::vector<int> pivots(2);
  std::vector<double> rhs = {5, 4};
  SGESV(2, 1, g.data(), 2, pivots.data(), rhs.data(), 2, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(rhs[0], 1.0, 1e-14);
  EXPECT_NEAR(rhs[1], 1.0, 1e-14);

  // The same matrix packed (upper triangle by columns: a11, a12, a22).
  std::vector<double> packed = {4, 1, 3};
  EXPECT_EQ(SLANSP('1', 'U', 2, packed.data(), work.data()), 5.0);
  EXPECT_EQ(SLANSP("max", "upper", 2, packed.data(), work.data()), 4.0);
  SPPTRF('U', 2, packed.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(packed[0], 2.0, 1e-15);
  double rcond = 0;
  std::vector<int> iwork(2);
  SPPCON('U', 2, packed.data(), 5.0, rcond, work.data(), iwork.data(), info);
  EXPECT_EQ(info, 0);
  // The 1-norm condition number: |A|_1 |A^-1|_1 = 5 * 5/11.
  EXPECT_NEAR(rcond, 11.0 / 25.0, 1e-12);
  std::vector<double> b = {5, 4};
  SPPTRS('U', 2, 1, packed.data(), b.data(), 2, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);

  // And in full storage, leading dimension 3; the lower triangle (99) is never read.
  std::vector<double> full = {4, 99, 0, 1, 3, 0};
  EXPECT_EQ(SLANSY('1', 'U', 2, full.data(), 3, work.data()), 5.0);
  SPOTRF('U', 2, full.data(), 3, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(full[0], 2.0, 1e-15);
  SPOCON('U', 2, full.data(), 3, 5.0, rcond, work.data(), iwork.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(rcond, 11.0 / 25.0, 1e-12);
  b = {5, 4};
  SPOTRS('U', 2, 1, full.data(), 3, b.data(), 2, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
}

}  // namespace
}  // namespace torvex
