/*
 * Checks the index sorts, the routines that reorder vectors and matrices by such an index, the
 * sign rules for eigenvectors and a few small vector helpers. A sort leaves its keys alone and
 * returns a zero-based permutation p, where p[k] is the old position of the element that belongs
 * in place k. The reordering routines take the same kind of array, so both halves rely on one
 * convention.
 */
#include "numerics/sorting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using Ints = std::vector<int>;

TEST(IndexSorts, OrderTheKeysAndKeepThem) {
  std::mt19937 random(3);
  for (int n : {1, 2, 7, 100}) {
    std::vector<double> key(n);
    std::vector<std::int32_t> ikey(n), ikey2(n);
    for (int i = 0; i < n; ++i) {
      // Keys come from ten values, so 100 of them must contain ties.
      key[i] = std::uniform_int_distribution<int>(0, 9)(random) * 0.5;
      ikey[i] = std::uniform_int_distribution<int>(0, 5)(random);
      ikey2[i] = std::uniform_int_distribution<int>(0, 5)(random);
    }
    // First proves that p is a permutation of 0 to n - 1, then that no neighbours are out of
    // order. The order of equal keys is left open, since these sorts aren't required to be stable.
    auto ordered = [&](const Ints& p, auto less) {
      Ints sorted = p;
      std::sort(sorted.begin(), sorted.end());
      for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k);
      for (int k = 1; k < n; ++k) EXPECT_FALSE(less(p[k], p[k - 1]));
    };
    auto by_key = [&](int a, int b) { return key[a] < key[b]; };
    auto by_ikey = [&](int a, int b) { return ikey[a] < ikey[b]; };
    ordered(INDEXX(key), by_key);
    ordered(INDEXI(ikey), by_ikey);
    ordered(INDEXI2(ikey, ikey2),
            [&](int a, int b) { return std::pair(ikey[a], ikey2[a]) < std::pair(ikey[b], ikey2[b]); });
    // The selection sorts are stable.
    Ints stable(n);
    for (int i = 0; i < n; ++i) stable[i] = i;
    std::stable_sort(stable.begin(), stable.end(), by_key);
    EXPECT_EQ(NINDEXX(key), stable);
    for (int i = 0; i < n; ++i) stable[i] = i;
    std::stable_sort(stable.begin(), stable.end(), by_ikey);
    EXPECT_EQ(NINDEXI(ikey), stable);
  }
  EXPECT_EQ(INDEXX(std::vector<double>{3.0, 1.0, 2.0}), (Ints{1, 2, 0}));
  EXPECT_EQ(NINDEXX(std::vector<double>{2.0, 1.0, 2.0, 1.0}), (Ints{1, 3, 0, 2}));
  // The second array ranks first: group 1 holds keys 3 and 1, giving 1, 0, and group 2 holds 2 and
  // 0, giving 3, 2.
  EXPECT_EQ(MNINDEXX(std::vector<double>{3, 1, 2, 0}, std::vector<std::int32_t>{1, 1, 2, 2}),
            (Ints{1, 0, 3, 2}));
  EXPECT_EQ(INDEXI2(std::vector<std::int32_t>{1, 1, 0}, std::vector<std::int32_t>{2, 1, 5}), (Ints{2, 1, 0}));
}

TEST(Reordering, GathersReversesAndRejectsBadEntries) {
  std::vector<double> v{10, 20, 30};
  SORTVEC(0, Ints{1, 2, 0}, v);
  EXPECT_EQ(v, (std::vector<double>{20, 30, 10}));
  v = {10, 20, 30};
  // Mode -1 reads the index from its end: 0, 2, 1 gathers 10, 30, 20.
  SORTVEC(-1, Ints{1, 2, 0}, v);
  EXPECT_EQ(v, (std::vector<double>{10, 30, 20}));

  std::mt19937 random(5);
  Ints p(9);
  for (int i = 0; i < 9; ++i) p[i] = i;
  std::shuffle(p.begin(), p.end(), random);
  std::vector<double> a(9 * 4), rows, columns;
  // Elements hold their own offset, so a moved value shows where it came from.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = i;
  rows = a;
  SORTMATI(0, p, MatrixView(rows.data(), 9, 4));
  std::vector<double> square(81);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i;
  columns = square;
  SORTMATJ(-1, p, MatrixView(columns.data(), 9, 9));
  std::vector<std::int32_t> iv{0, 1, 2, 3, 4, 5, 6, 7, 8};
  SORTIVEC(0, p, iv);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(iv[k], p[k]);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(rows[k + 9 * j], a[p[k] + 9 * j]);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(columns[i + 9 * k], square[i + 9 * p[8 - k]]);
  }
  std::vector<std::int32_t> untouched{7, 8, 9};
  // The bad entry is in the middle, so the unchanged vector below shows that the index is checked
  // before anything is moved.
  EXPECT_FATAL(SORTIVEC(0, Ints{0, -1, 1}, untouched));
  EXPECT_EQ(untouched, (std::vector<std::int32_t>{7, 8, 9}));
  EXPECT_FATAL(SORTMATJ(0, Ints{0, 3, 1}, MatrixView(square.data(), 9, 3)));
}

TEST(EigenvectorSigns, LargestOrFirstSignificantElementPositive) {
  std::vector<double> c{0.5, -0.5, 0.5, -0.7, 1e-7, -0.3, 0.9, 0.0, 0.0, 0.0};
  std::vector<double> c2 = c;
  SGNEVEC(MatrixView(c.data(), 2, 2));
  EXPECT_EQ(c[0], 0.5);  // the later equal magnitude does not decide
  EXPECT_EQ(c[3], 0.7);  // the larger one does
  // The view's first column is (1e-7, -0.3, 0.9). 1e-7 is too small to count, so -0.3 decides and
  // the column is flipped, although its largest element was already positive. The second column is
  // all zeros and has no element to decide.
  SGN2EVEC(MatrixView(c2.data() + 4, 3, 2));
  EXPECT_EQ(c2[5], 0.3);
  EXPECT_EQ(c2[4], -1e-7);
  EXPECT_EQ(c2[7], 0.0);
}

TEST(SmallVectorRoutines, ExtremaAndTripleProduct) {
  EXPECT_EQ(MAXVEC(std::vector<double>{1, 5, -2}), 5);
  EXPECT_EQ(MINVEC(std::vector<double>{1, 5, -2}), -2);
  EXPECT_FATAL(MAXVEC(std::vector<double>{}));
  EXPECT_FATAL(MINVEC(std::vector<double>{}));
  EXPECT_EQ(VECPROT({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1);
  // Swapping two of the vectors reverses the handedness and with it the sign.
  EXPECT_EQ(VECPROT({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), -1);
}

}  // namespace
}  // namespace torvex
