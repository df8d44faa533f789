/*
 * Holds the block-product kernels, which form B = A T or B = B + A T for small fixed sizes, to a
 * plain triple loop, bit for bit. Each table entry is run twice from the same operands, directly
 * and through the entry routine that its two form flags select, and both results are compared with
 * the loop over the whole of B. The other tests cover empty and unlisted sizes, the sign of zero,
 * and the block sizes that end the run.
 */
#include "scf/block_products.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

// No computed element can reach this value: the operands lie within -1 and 1, A has 10 columns and
// B starts at no more than 8 in size, so a result stays within 18.
constexpr double guard = 1234.5;
// lda exceeds n, leaving two guard rows under each column of B. The offsets i0 and j0 are nonzero
// and unequal, so swapping or dropping them picks other elements of T.
constexpr int n = 7, lda = 9, ldt = 13, i0 = 2, j0 = 1;

struct Operands {
  std::vector<double> A, B, T;
};

Operands random_operands(std::mt19937& random) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Operands o{std::vector<double>(lda * 10), std::vector<double>(lda * 12, guard),
             std::vector<double>(ldt * 13)};
  for (double& x : o.A) x = u(random);
  for (double& x : o.T) x = u(random);
  return o;
}

/// The sum of each element in its stated order, one rounding per operation (this file is built
/// without fused multiply-adds, as the kernels are).
std::vector<double> plain_loop(const BlockKernelEntry& e, const Operands& o, const std::vector<double>& b0) {
  std::vector<double> b = b0;
  for (int j = 0; j < e.mj; ++j)
    for (int k = 0; k < n; ++k) {
      double sum = 0;
      for (int m = 0; m < e.mk; ++m) {
        // Only the roles of row and column in T change between the forms; i0 still goes with the
        // summed index and j0 with the column of B.
        const double t = e.form.transposed ? o.T[(j0 + j) + ldt * (i0 + m)] : o.T[(i0 + m) + ldt * (j0 + j)];
        const double product = t * o.A[k + lda * m];
        // The copy form starts from the first product itself, not from 0.0 plus it, which would
        // turn -0.0 into +0.0. The accumulating form starts from the old B and adds the products
        // one by one, since another grouping could round differently.
        sum = m == 0 ? (e.form.accumulate ? b[k + lda * j] + product : product) : sum + product;
      }
      b[k + lda * j] = sum;
    }
  return b;
}

ConstMatrixView view_of(const std::vector<double>& a, int rows, int ld) {
  // The column count follows from the storage: 90 values with ld 9 give A 10 columns, and 169 with
  // ld 13 give T 13.
  return ConstMatrixView(a.data(), static_cast<std::size_t>(rows), a.size() / static_cast<std::size_t>(ld),
                         static_cast<std::size_t>(ld));
}

TEST(BlockProducts, EveryKernelAndEntryMatchesThePlainLoopBitForBit) {
  std::mt19937 random(17);
  std::set<std::string_view> names;
  for (const BlockKernelEntry& e : block_kernels) {
    names.insert(e.name);
    Operands o = random_operands(random);
    // The accumulating form reads B, so the columns it updates get varied starting values, 8 times
    // A, which is exact. The copy form keeps the guard there and has to overwrite it.
    if (e.form.accumulate)
      for (int j = 0; j < e.mj; ++j)
        for (int k = 0; k < n; ++k) o.B[k + lda * j] = std::ldexp(o.A[k], 3);
    const std::vector<double> expected = plain_loop(e, o, o.B);
    // The kernel itself, then its entry routine on fresh operands.
    std::vector<double> b = o.B;
    e.kernel(view_of(o.A, n, lda), MatrixView(b.data(), n, 12, lda), view_of(o.T, ldt, ldt), i0, j0);
    std::vector<double> via_entry = o.B;
    const auto entry =
        e.form.transposed ? (e.form.accumulate ? ACCTRIG : ACCTR0G) : (e.form.accumulate ? ACCTRI : ACCTR0);
    entry(e.mk, e.mj, i0, j0, view_of(o.T, ldt, ldt), view_of(o.A, n, lda),
          MatrixView(via_entry.data(), n, 12, lda));
    // Comparing bit patterns tells -0.0 from +0.0, which == on doubles would not.
    for (std::size_t x = 0; x < b.size(); ++x) {
      // Guard cells (rows n..lda-1, columns after MJ) keep their value; the rest is bit-identical.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(b[x]), std::bit_cast<std::uint64_t>(expected[x]))
          << e.name << " " << x;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(via_entry[x]), std::bit_cast<std::uint64_t>(expected[x]))
          << e.name << " via its entry, " << x;
    }
  }
  // A set drops repeated names, so this also fails if two entries share one.
  EXPECT_EQ(names.size(), 92u);
  EXPECT_NE(find_block_kernel({.accumulate = false, .transposed = false}, 10, 10), nullptr);
  EXPECT_EQ(find_block_kernel({.accumulate = true, .transposed = true}, 2, 3), nullptr);
}

TEST(BlockProducts, NoRowsAndSizesOutsideTheTablesLeaveBUntouched) {
  std::mt19937 random(3);
  Operands o = random_operands(random);
  const std::vector<double> before = o.B;
  const ConstMatrixView T = view_of(o.T, ldt, ldt);
  // No rows: nothing of T is read either, so the offsets may lie outside it.
  ACCTR0(3, 3, 500, 500, T, view_of(o.A, 0, lda), MatrixView(o.B.data(), 0, 12, lda));
  // No table lists MK 2 with MJ 3; such a pair returns quietly, unlike the MJ values in the last
  // test, which end the run.
  for (auto entry : {ACCTR0, ACCTRI, ACCTR0G, ACCTRIG})
    entry(2, 3, i0, j0, T, view_of(o.A, n, lda), MatrixView(o.B.data(), n, 12, lda));
  ACCTR0G(3, 2, i0, j0, T, view_of(o.A, n, lda), MatrixView(o.B.data(), n, 12, lda));
  ACCTRIG(3, 10, i0, j0, T, view_of(o.A, n, lda), MatrixView(o.B.data(), n, 12, lda));
  EXPECT_EQ(o.B, before);
}

TEST(BlockProducts, ANegativeZeroProductStaysInTheCopyForm) {
  std::vector<double> A = {0.0}, T = {-1.0}, B = {guard};
  // 0.0 times -1.0 is -0.0, which the copy form must store as it is.
  ACCTR0(1, 1, 0, 0, ConstMatrixView(T.data(), 1, 1), ConstMatrixView(A.data(), 1, 1),
         MatrixView(B.data(), 1, 1));
  EXPECT_TRUE(std::signbit(B[0]));
  B[0] = 0.0;
  // Here the old +0.0 is added to the -0.0 product, and that sum rounds to +0.0.
  ACCTRI(1, 1, 0, 0, ConstMatrixView(T.data(), 1, 1), ConstMatrixView(A.data(), 1, 1),
         MatrixView(B.data(), 1, 1));
  EXPECT_FALSE(std::signbit(B[0]));
}

class BlockProductFailures : public testing::OutputTest {};

TEST_F(BlockProductFailures, BadBlockSizesEndTheRunWithTheirMessage) {
  std::vector<double> A(9), B(9), T(9);
  const ConstMatrixView a(A.data(), 1, 9), t(T.data(), 3, 3);
  const MatrixView b(B.data(), 1, 9);
  struct Case {
    void (*entry)(int, int, int, int, ConstMatrixView, ConstMatrixView, MatrixView);
    int mj;
    const char* text;
  };
  for (const Case& c :
       {Case{ACCTR0, 5, "BAD MJ IN ACCTR0           5"}, Case{ACCTRI, 7, "BAD MJ IN ACCTRI           7"},
        Case{ACCTR0G, 10, "PUT FS IN ACCTR"}}) {
    const std::string text = fatal_output([&] { c.entry(1, c.mj, 0, 0, t, a, b); });
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // The stop of the block products comes without the notice of the fatal path.
    EXPECT_EQ(text.find("fatal error"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace torvex
