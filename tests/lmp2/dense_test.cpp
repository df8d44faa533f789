// The dense products of the LMP2 algebra at their edges.

#include "lmp2/dense.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvex {
namespace {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

// An empty factor adds nothing: C becomes beta C. The Fock-coupled terms pass their F Pv empty
// (0 x 0) beside a gathered part of n_p rows; BLAS took its leading dimension of 1 as illegal,
// printed so and left C as it was.
TEST(DenseProducts, AnEmptyFactorScalesTheResultByBeta) {
  const Matrix empty(0, 0), b(5, 3), a(4, 0), bt(3, 0);
  for (const double beta : {1.0, 0.0, -2.5}) {
    SCOPED_TRACE(beta);
    Matrix c(4, 3);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) c(i, j) = 1.0 + i + 10.0 * j;
    ::testing::internal::CaptureStderr();
    lmp2::gemm(N, N, 1.0, empty, b, beta, c);
    lmp2::gemm(N, T, 1.0, a, bt, 1.0, c);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(c(i, j), beta * (1.0 + i + 10.0 * j)) << i << ", " << j;
  }
}

}  // namespace
}  // namespace torvex
