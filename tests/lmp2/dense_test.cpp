// The dense products of the LMP2 algebra at their edges.

#include "lmp2/dense.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace torvex {
namespace {

using namespace lmp2;

// A product over an empty inner index (a domain or space of no functions) is C := beta C. It went
// to BLAS with a leading dimension of 0, which BLAS refuses with a line on the output, leaving C
// as it was: "** On entry to DGEMM parameter number 8 had an illegal value" on every lmp2gda.
TEST(Dense, AProductOverNoInnerIndexScalesTheResult) {
  for (const Op ta : {N, T})
    for (const Op tb : {N, T}) {
      SCOPED_TRACE(::testing::Message() << (ta == N ? "N" : "T") << (tb == N ? "N" : "T"));
      const Matrix a = ta == N ? Matrix(3, 0) : Matrix(0, 3);
      const Matrix b = tb == N ? Matrix(0, 2) : Matrix(2, 0);
      Matrix c(3, 2);
      std::ranges::fill(c.span(), 5.0);
      ::testing::internal::CaptureStdout();
      gemm(ta, tb, 1.0, a, b, 0.5, c);
      const Matrix p = product(a, ta, b, tb);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      EXPECT_TRUE(std::ranges::all_of(c.span(), [](double x) { return x == 2.5; }));
      ASSERT_EQ(p.rows(), 3);
      ASSERT_EQ(p.columns(), 2);
      EXPECT_TRUE(std::ranges::all_of(p.span(), [](double x) { return x == 0.0; }));
    }
}

// An empty factor adds nothing: C becomes beta C. The Fock-coupled terms pass their F Pv empty
// (0 x 0) beside a gathered part of n_p rows; BLAS took its leading dimension of 1 as illegal,
// printed so and left C as it was.
TEST(Dense, AnEmptyFactorScalesTheResultByBeta) {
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
