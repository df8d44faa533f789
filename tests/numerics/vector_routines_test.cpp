#include "numerics/vector_routines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

double overlap(ConstMatrixView C, int i, int j) {
  double s = 0.0;
  for (std::size_t k = 0; k < C.rows(); ++k) s += C(k, i) * C(k, j);
  return s;
}

TEST(Orthonormalisation, GramSchmidtGivesOrthonormalColumnsSpanningTheSame) {
  std::mt19937 random(1);
  std::normal_distribution<double> g;
  const int n = 7, m = 5;
  std::vector<double> c(n * m);
  for (double& x : c) x = g(random);
  // Column 3 nearly in the span of 0..2: its remainder is between 1e-6 and 0.1 of its length.
  for (int k = 0; k < n; ++k) c[k + 3 * n] = c[k] - 2 * c[k + n] + 0.5 * c[k + 2 * n] + 1e-3 * g(random);
  std::vector<double> original = c;
  MatrixView C(c.data(), n, m);
  ORTHD(C);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) EXPECT_NEAR(overlap(C, i, j), i == j ? 1.0 : 0.0, 1e-12);
  // Gram-Schmidt keeps the flag of spans: result column j is orthogonal to original columns k < j.
  ConstMatrixView A(original.data(), n, m);
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < j; ++k) {
      double s = 0.0;
      for (int r = 0; r < n; ++r) s += C(r, j) * A(r, k);
      EXPECT_NEAR(s, 0.0, 1e-10);
    }
  // Orthonormal input stays as it is.
  std::vector<double> again = c;
  ORTHD(MatrixView(again.data(), n, m));
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(again[i], c[i], 1e-14);

  // A dependent column cannot be renormalised.
  std::vector<double> dependent{1, 0, 0, 2, 0, 0};
  EXPECT_FATAL(ORTHD(MatrixView(dependent.data(), 3, 2)));
}

// Modified Gram-Schmidt column by column, as plainly as it can be written: each earlier column
// projected out in turn, then the length, and once more when less than a tenth of it is left.
void plain_gram_schmidt(MatrixView C) {
  for (std::size_t j = 0; j < C.columns(); ++j) {
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < j; ++i) {
        const double d = overlap(C, static_cast<int>(i), static_cast<int>(j));
        for (std::size_t k = 0; k < C.rows(); ++k) C(k, j) -= d * C(k, i);
      }
      const double length = std::sqrt(overlap(C, static_cast<int>(j), static_cast<int>(j)));
      for (std::size_t k = 0; k < C.rows(); ++k) C(k, j) /= length;
      if (length >= 0.1) break;
    }
  }
}

TEST(Orthonormalisation, ManyColumnsAgreeWithColumnByColumnGramSchmidt) {
  // More columns than one panel of the blocked sweep, and a nearly dependent column far from the
  // columns it depends on, so that its second pass reaches across panels.
  std::mt19937 random(3);
  std::normal_distribution<double> g;
  const int n = 120, m = 100;
  std::vector<double> c(n * m);
  for (double& x : c) x = g(random);
  for (int k = 0; k < n; ++k) c[k + 70 * n] = c[k + 2 * n] - c[k + 40 * n] + 1e-3 * g(random);
  std::vector<double> expected = c;
  plain_gram_schmidt(MatrixView(expected.data(), n, m));
  MatrixView C(c.data(), n, m);
  ORTHD(C);
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], expected[i], 1e-12) << i;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) EXPECT_NEAR(overlap(C, i, j), i == j ? 1.0 : 0.0, 1e-13);
}

TEST(Orthonormalisation, InTheMetricOfAnOverlap) {
  std::mt19937 random(2);
  std::normal_distribution<double> g;
  const int nbf = 6, no = 4;
  std::vector<double> c(nbf * no), s(no * no);
  for (double& x : c) x = g(random);
  for (int i = 0; i < no; ++i)
    for (int j = 0; j < no; ++j) s[i + no * j] = overlap(ConstMatrixView(c.data(), nbf, no), i, j);
  MatrixView C(c.data(), nbf, no);
  ORTHE(C, MatrixView(s.data(), no, no));
  for (int i = 0; i < no; ++i)
    for (int j = 0; j < no; ++j) EXPECT_NEAR(overlap(C, i, j), i == j ? 1.0 : 0.0, 1e-12);
  std::vector<double> zero(4, 0.0), cz(2, 1.0);
  EXPECT_FATAL(ORTHE(MatrixView(cz.data(), 1, 2), MatrixView(zero.data(), 2, 2)));
}

TEST(SmallVectorRoutines, CopiesProjectionsAndProducts) {
  std::vector<double> a(16);
  for (int i = 0; i < 16; ++i) a[i] = i;
  std::vector<double> b(4);
  DINC(ConstMatrixView(a.data(), 4, 4), 1, 2, MatrixView(b.data(), 2, 2));
  EXPECT_EQ(b, (std::vector<double>{9, 10, 13, 14}));

  std::vector<double> c{1, 0, 0, 0, 1, 0, 3, 4, 5};
  SCHMIDT(MatrixView(c.data(), 3, 3), 2, 0, 1);
  EXPECT_EQ(c[6], 0.0);
  EXPECT_EQ(c[7], 0.0);
  EXPECT_EQ(c[8], 5.0);
  std::vector<double> before = c;
  SCHMIDT(MatrixView(c.data(), 3, 3), 2, 1, 0);
  EXPECT_EQ(c, before);

  std::vector<double> v{3, 4};
  NORMAL(v);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  std::vector<double> zero(3, 0.0);
  EXPECT_FATAL(NORMAL(zero));
  EXPECT_EQ(VPROD({1, 0, 0}, {0, 1, 0}), (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(VPROD({1, 2, 3}, {4, 5, 6}), (std::array<double, 3>{-3, 6, -3}));

  std::vector<double> m(9, 1.0);
  MZERO(MatrixView(m.data(), 3, 3), 2);
  EXPECT_EQ(m, (std::vector<double>{0, 0, 1, 0, 0, 1, 1, 1, 1}));
  MZERO(MatrixView(m.data(), 3, 3), 0);
  VZERO(std::span<double>(m).subspan(0, 0));
  EXPECT_EQ(m[2], 1.0);
}

TEST(SmallMatrixRoutines, TransposeSymmetriseAndAtomRows) {
  std::vector<double> a{1, 3, 5, 2, 4, 6, 7, 8, 9};
  TRNSPOZ(MatrixView(a.data(), 3, 3), 3);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 7, 3, 4, 8, 5, 6, 9}));
  TRNSPOZ(MatrixView(a.data(), 3, 3), 1);
  EXPECT_EQ(a[1], 2);

  std::vector<double> m{5, 3, 1, 7}, s(4);
  SYMATRIX(MatrixView(m.data(), 2, 2), MatrixView(s.data(), 2, 2));
  EXPECT_EQ(m, (std::vector<double>{5, 2, 2, 7}));
  EXPECT_EQ(s, m);

  // An atom with three functions after the first five: rows 5..7 of su and sv become rows 0..2.
  const int nbf = 9, norb = 2, nd = 4;
  std::vector<double> su(nbf * norb), sv(nbf * nbf), u(nd * norb, 9.0), v(nd * nbf, 9.0);
  for (std::size_t i = 0; i < su.size(); ++i) su[i] = i;
  for (std::size_t i = 0; i < sv.size(); ++i) sv[i] = -1.0 * i;
  PROCUCV(5, 3, MatrixView(u.data(), nd, norb), MatrixView(v.data(), nd, nbf),
          ConstMatrixView(su.data(), nbf, norb), ConstMatrixView(sv.data(), nbf, nbf));
  for (int c = 0; c < nd; ++c) {
    for (int j = 0; j < norb; ++j) EXPECT_EQ(u[c + nd * j], c < 3 ? su[5 + c + nbf * j] : 0.0);
    for (int j = 0; j < nbf; ++j) EXPECT_EQ(v[c + nd * j], c < 3 ? sv[5 + c + nbf * j] : 0.0);
  }
}

}  // namespace
}  // namespace torvex
