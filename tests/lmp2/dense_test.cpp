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

}  // namespace
}  // namespace torvex
