/*
 * Checks products, scaled sums and copies of matrices kept in the strip store against the same
 * operations in memory. Matrices go in under a label, are worked on with two strip buffers or a
 * full-size scratch matrix, and are read back to compare. Several steps reuse a label or matrix
 * filled earlier, so their order matters.
 */
#include "molecule/stored_matrices.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/expect_fatal.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

using testing::product;

class StoredMatrices : public testing::StripStoreJob {
 protected:
  void SetUp() override {
    StripStoreJob::SetUp();
    prepare(n);
  }
  static constexpr int n = 5;  // three strips: 2, 2 and 1 columns
  void expect_near(const std::vector<double>& a, const std::vector<double>& b) {
    // A size mismatch stops the helper here, before the loop can read past the end of b.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-14) << i;
  }
};

TEST_F(StoredMatrices, ProductsStripByStripInPlaceAndTransposed) {
  const auto a = random_matrix(n, n), b = random_matrix(n, n);
  store(4, n, b);
  std::vector<double> A = a, W(strip_buffer()), R(strip_buffer());
  OOCNXN(*job_, "n", MatrixView(A.data(), n, n), 4, 5, W, R);
  expect_near(stored(5, n), product(n, a, false, b, false));
  // Label 4 is both input and output. It still holds b, since the first product went to label 5.
  OOCNXN(*job_, "transpose", MatrixView(A.data(), n, n), 4, 4, W, R);
  EXPECT_EQ(A, a);  // back as it came
  expect_near(stored(4, n), product(n, a, true, b, false));
  EXPECT_FATAL(OOCNXN(*job_, "x", MatrixView(A.data(), n, n), 4, 4, W, R));
}

TEST_F(StoredMatrices, TripleProductsSumsAndCopies) {
  const auto a = random_matrix(n, n), b = random_matrix(n, n), x = random_matrix(n, n);
  store(11, n, b);
  store(12, n, x);
  std::vector<double> A = a, W(strip_buffer()), R(strip_buffer());
  ABANXN(*job_, MatrixView(A.data(), n, n), 13, 11, 12, W, R);  // X A B under 13
  expect_near(stored(13, n), product(n, x, false, product(n, a, false, b, false), false));
  // The matrix is reset, so the next product does not depend on what the previous call left in it.
  A = a;
  ABANXN(*job_, MatrixView(A.data(), n, n), -1, 11, -1, W, R);  // B^T A^T B returned in A and label 9
  const auto btatb = product(n, b, true, product(n, a, true, b, false), false);
  expect_near(A, btatb);
  expect_near(stored(product_scratch_label, n), btatb);

  store(14, n, a);
  // Gives the same B^T A^T B as above, but takes A from label 14 and overwrites it there.
  ZABANXN(*job_, 14, 11);
  expect_near(stored(14, n), btatb);

  store(20, n, a);
  ZAXPYNXN(*job_, -2.0, 11, 20);
  std::vector<double> sum = a;
  for (int i = 0; i < n * n; ++i) sum[i] -= 2.0 * b[i];
  expect_near(stored(20, n), sum);

  std::vector<double> B = a, scratch(n * n);
  // Factor k applies to label 10 + k, so 0.5 scales b under 11 and -1 scales x under 12. An empty
  // factor list, tried next, must leave the matrix exactly as it was.
  MADDNXN(*job_, 10, std::vector<double>{0.5, -1.0}, MatrixView(B.data(), n, n),
          MatrixView(scratch.data(), n, n));
  for (int i = 0; i < n * n; ++i) EXPECT_NEAR(B[i], a[i] + 0.5 * b[i] - x[i], 1e-14);
  std::vector<double> unchanged = a;
  MADDNXN(*job_, 10, {}, MatrixView(unchanged.data(), n, n), MatrixView(scratch.data(), n, n));
  EXPECT_EQ(unchanged, a);

  // Three columns fill one strip of two and part of another, so the copy has to handle a short
  // last strip.
  const auto narrow = random_matrix(n, 3);
  store(30, 3, narrow);
  COPYNXN(*job_, 30, 31, 3);
  EXPECT_EQ(stored(31, 3), narrow);
}

}  // namespace
}  // namespace torvex
