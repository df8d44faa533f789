/*
 * Checks the conversions between a working basis, where several functions may stand for one true
 * function, and the smaller true basis. The fixed map drives the tests: going to working functions
 * multiplies by a factor, going back divides by it, and vectors keep the working length with zeros
 * after the true entries. Expected numbers are small enough to follow by hand.
 */
#include "basis/true_basis.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

// Five working functions for three true ones: 1 <- {0}, 2 <- {1, 3}, 3 <- {2, 4}.
const std::vector<std::int32_t> number{1, 2, -3, 2, 3};
// Only the magnitude of a number selects the true function: entry 2 is -3, yet 0.5 becomes 0.5 * 2
// = 1 with no sign change.
const std::vector<double> factor{1.0, 0.5, 2.0, 0.25, 4.0};
const TrueBasisMap map{number, factor, 3};

TEST(TrueBasis, VectorsAndColumnsConvertBothWays) {
  const std::vector<double> t{3.0, -1.0, 0.5, 0.0, 0.0};
  std::vector<double> v(5), back(5);
  DCNVEC(map, t, v);
  EXPECT_EQ(v, (std::vector<double>{3.0, -0.5, 1.0, -0.25, 2.0}));
  VECDCN(map, v, back);
  EXPECT_EQ(back, t);
  // Inconsistent members: the last one written stands.
  std::vector<double> w{1, 1, 1, 1, 1}, tw(5);
  // True function 2 could be 1 / 0.5 = 2 from working function 1, but 1 / 0.25 = 4 from function 3
  // replaces it.
  VECDCN(map, w, tw);
  EXPECT_EQ(tw, (std::vector<double>{1, 4, 0.25, 0, 0}));

  std::vector<double> A(10);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 5; ++i) A[i + 5 * j] = t[i] * (j + 1);
  DCNMAT(map, MatrixView(A.data(), 5, 2));
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(A[i + 5], 2 * v[i]);
  MATDCN(map, MatrixView(A.data(), 5, 2));
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(A[i + 5], 2 * t[i]);
}

TEST(TrueBasis, MatricesContractToTheTrueBasis) {
  // A density from true coefficients c: working coefficients c(true(i)) f(i), D = C C^T.
  const std::vector<double> c{0.3, -0.8, 1.1};
  std::vector<double> cw(5), D(25), T(9);
  DCNVEC(map, std::vector<double>{0.3, -0.8, 1.1, 0, 0}, cw);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) D[i + 5 * j] = cw[i] * cw[j];
  ZRTNDCN(map, ConstMatrixView(D.data(), 5, 5), MatrixView(T.data(), 3, 3), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(T[i + 3 * j], c[i] * c[j], 1e-15);
  // An operator: <true k|O|true j> = sum over members f O f, so c^T T c = cw^T O cw.
  std::vector<double> O(25);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) O[i + 5 * j] = 1.0 / (1 + i + j);
  // Mode 1 multiplies by the factors and sums, where mode 0 recovered c c^T from a density. For
  // example T(0, 1) = 0.5 * 1/2 + 0.25 * 1/4 = 0.3125.
  ZRTNDCN(map, ConstMatrixView(O.data(), 5, 5), MatrixView(T.data(), 3, 3), 1);
  double lhs = 0, rhs = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lhs += c[i] * T[i + 3 * j] * c[j];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) rhs += cw[i] * O[i + 5 * j] * cw[j];
  EXPECT_NEAR(lhs, rhs, 1e-14);
  EXPECT_EQ(T[1 + 3 * 2], T[2 + 3 * 1]);

  // Four working functions on one true function must be fatal in mode 1.
  const std::vector<std::int32_t> crowded{1, 1, 1, 1};
  const std::vector<double> ones(4, 1.0);
  std::vector<double> a(16), t(1);
  EXPECT_FATAL(ZRTNDCN({crowded, ones, 1}, ConstMatrixView(a.data(), 4, 4), MatrixView(t.data(), 1, 1), 1));
}

TEST(TrueBasis, FunctionListsAndReordering) {
  testing::CapturedOutput captured;
  // Entries count from one. The list maps to 1, 2, 2, 3, 3, and ivec is then compacted in place by
  // dropping adjacent repeats.
  std::vector<std::int32_t> ivec{1, 2, 4, 3, 5}, itmp(5);
  IVECDCN(map, ivec, itmp);
  EXPECT_EQ(itmp, (std::vector<std::int32_t>{1, 2, 2, 3, 3}));
  EXPECT_EQ((std::vector<std::int32_t>(ivec.begin(), ivec.begin() + 3)),
            (std::vector<std::int32_t>{1, 2, 3}));
  std::vector<std::int32_t> apart{2, 3, 4, 1, 5};
  IVECDCN(map, apart, itmp);
  EXPECT_EQ(apart, (std::vector<std::int32_t>{2, 3, 2, 1, 3}));  // true 2 kept twice: not adjacent

  // p, p, d, sp, sp on one atom, then an s on another.
  const std::vector<std::vector<int>> blocks{{3, 3, 6, 4, 4}, {1}};
  const std::vector<std::int32_t> idx = PSBFSRT(blocks);
  // The two p blocks interleave by component (1 4, 2 5, 3 6); the d, sp and s functions keep their
  // order.
  const std::vector<std::int32_t> expected{1,  4,  2,  5,  3,  6,  7,  8,  9,  10, 11,
                                           12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(idx, expected);
  const auto lines = captured.output();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5], "  PSBF : ia            1");
  EXPECT_EQ(lines[lines.size() - 4],
            "    1    4    2    5    3    6    7    8    9   10   11   12   13   14   15   16");
  EXPECT_EQ(lines[lines.size() - 3], "   17   18   19   20");
  EXPECT_EQ(lines.back(), "   21");

  std::vector<std::int32_t> filled{5, 5, 5};
  // Bounds are inclusive and count from zero, so last below first fills nothing.
  IFILL(filled, 2, 1, 0);
  EXPECT_EQ(filled, (std::vector<std::int32_t>{5, 5, 5}));
  IFILL(filled, 0, 1, 7);
  EXPECT_EQ(filled, (std::vector<std::int32_t>{7, 7, 5}));
}

}  // namespace
}  // namespace torvex
