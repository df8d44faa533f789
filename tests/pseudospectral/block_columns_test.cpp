#include "pseudospectral/block_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torvex {
namespace {

constexpr int npts = 5;
constexpr int r_kind = 1;

// Block (i, j, kind) of ncol columns filled with value(g, k) over all 128 rows.
template <class Value>
MatrixView filled(BlockMemory& memory, int i, int j, int kind, int ncol, Value value) {
  const MatrixView block = memory.NEWBLK(i, j, kind, ncol, block_rows, false);
  for (std::size_t k = 0; k < block.columns(); ++k)
    for (std::size_t g = 0; g < block.rows(); ++g) block(g, k) = value(g, k);
  return memory.find(i, j, kind, ncol, npts);
}

double element(std::size_t g, std::size_t k) {
  return 0.25 + 0.5 * static_cast<double>(g) - 0.75 * k;
}

TEST(BlockColumns, AccumulatorColumnsAreNewAndClearedForEveryDensity) {
  BlockMemory memory(64, 2, 2);
  const MatrixView stale = filled(memory, 2, 1, 44, 1, element);
  CRPHACK(memory, 2, npts);
  for (int ih : {1, 2})
    for (int kind = 41; kind <= 50; ++kind) {
      const ConstMatrixView column = memory.find(ih, 1, kind, 1, npts);
      ASSERT_EQ(column.columns(), 1u) << ih << " " << kind;
      for (int g = 0; g < npts; ++g) EXPECT_EQ(column(to_size(g), 0), 0.0);
    }
  EXPECT_NE(memory.find(2, 1, 44, 1, npts).data(), stale.data());  // replaced, not reused
  EXPECT_FALSE(memory.has(1, 1, 40));
  EXPECT_FALSE(memory.has(1, 1, 51));

  BlockMemory small(64, 2, 2);
  CRPHACKSMALL(small, npts);
  for (int kind = 41; kind <= 50; ++kind) EXPECT_TRUE(small.has(1, 1, kind));
  EXPECT_FALSE(small.has(2, 1, 41));
}

TEST(BlockColumns, MergesCopyIntoAbsentBlocksAndAddIntoPresentOnes) {
  BlockMemory memory(64, 4, 1);
  const std::vector<int> functions{3, 1, 6};
  filled(memory, 2, 1, 7, 3, element);  // source only
  filled(memory, 2, 2, 7, 1, element);  // both
  filled(memory, 2, 2, 6, 1, [](std::size_t g, std::size_t) { return 10.0 + g; });
  filled(memory, 2, 3, 6, 6, [](std::size_t, std::size_t) { return -1.0; });  // destination only
  CPRC2(memory, 2, functions, npts, 7, 6);
  const ConstMatrixView copy = memory.find(2, 1, 6, 3, npts);
  const ConstMatrixView sum = memory.find(2, 2, 6, 1, npts);
  for (std::size_t g = 0; g < npts; ++g) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(copy(g, k), element(g, k));
    EXPECT_EQ(sum(g, 0), 10.0 + g + element(g, 0));
    EXPECT_EQ(memory.find(2, 3, 6, 6, npts)(g, 5), -1.0);
  }

  // The second density's products sit under atom + natom.
  filled(memory, 3 + 4, 1, 4, 3, element);
  CPRC2OP(memory, 3, 4, functions, npts, 4, 3);
  EXPECT_EQ(memory.find(7, 1, 3, 3, npts)(npts - 1, 2), element(npts - 1, 2));
  EXPECT_FALSE(memory.has(3, 1, 3));
}

TEST(BlockColumns, SumOfMagnitudesCoversThePointsAndTheGivenColumns) {
  BlockMemory memory(64, 2, 1);
  EXPECT_EQ(SUMAREC(memory, 1, 1, 51, 1, npts), 0.0);
  filled(memory, 1, 1, 51, 1, [](std::size_t g, std::size_t) { return -(1.0 + g); });
  EXPECT_EQ(SUMAREC(memory, 1, 1, 51, 1, npts), 15.0);  // 1 + 2 + 3 + 4 + 5, row 6 left out
  filled(memory, 2, 3, 9, 3, [](std::size_t, std::size_t k) { return k == 2 ? 100.0 : -0.5; });
  EXPECT_EQ(SUMAREC(memory, 2, 3, 9, 2, npts), 5.0);  // the third column is not asked for
}

TEST(BlockColumns, ExchangeIntermediatesAreKeyedByAtomOrHamiltonian) {
  struct Case {
    ExchangeKeying keying;
    int atom, h, key;
  };
  for (const Case& c : {Case{{1, false, 3}, 2, 2, 2}, Case{{2, false, 3}, 2, 2, 2},
                        Case{{2, false, 3}, 3, 1, 1}, Case{{1, true, 3}, 2, 2, 5}}) {
    EXPECT_EQ(c.keying.key(c.atom, c.h), c.key);
    BlockMemory memory(64, 6, 2);
    const std::vector<int> functions{1, 3};
    filled(memory, c.key, 2, 10, 3, element);
    CHSGNXA(memory, c.keying, c.atom, functions, npts, c.h, 10);  // block 1 is absent: skipped
    const ConstMatrixView all = memory.find(c.key, 2, 10, 3, block_rows);
    EXPECT_EQ(all(npts - 1, 2), -element(npts - 1, 2));
    EXPECT_EQ(all(npts, 2), element(npts, 2)) << "rows past the points keep their sign";
    EXPECT_FALSE(memory.has(c.key, 1, 10));
  }
}

TEST(BlockColumns, MergedPotentialAddsTwiceItsProductWithTheBasisValues) {
  BlockMemory memory(64, 3, 1);
  const ExchangeKeying keying{1, false, 3};
  const std::vector<int> functions{3, 1, 6};
  const std::vector<int> levels{2, 1, 2};
  filled(memory, 1, 1, 56, 1, [](std::size_t g, std::size_t) { return 0.1 * (g + 1); });
  filled(memory, 2, 1, r_kind, 3, element);
  filled(memory, 2, 2, r_kind, 1, element);                                   // level 1: below the pass
  filled(memory, 2, 3, 12, 6, [](std::size_t, std::size_t) { return 1.0; });  // O without R: untouched
  JKMERGE(memory, keying, 2, functions, levels, 1, 2, npts, 56, 12);
  const ConstMatrixView made = memory.find(2, 1, 12, 3, npts);
  ASSERT_EQ(made.columns(), 3u);
  for (std::size_t g = 0; g < npts; ++g)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(made(g, k), 2.0 * 0.1 * (g + 1) * element(g, k));
  EXPECT_FALSE(memory.has(2, 2, 12));
  EXPECT_EQ(memory.find(2, 3, 12, 6, npts)(0, 0), 1.0);

  JKMERGE(memory, keying, 2, functions, levels, 1, 1, npts, 56, 12);  // pass 1: block 2 joins, block 1 adds
  EXPECT_DOUBLE_EQ(memory.find(2, 1, 12, 3, npts)(4, 2), 4.0 * 0.5 * element(4, 2));
  EXPECT_DOUBLE_EQ(memory.find(2, 2, 12, 1, npts)(3, 0), 2.0 * 0.4 * element(3, 0));

  BlockMemory no_potential(64, 3, 1);
  filled(no_potential, 2, 1, r_kind, 3, element);
  JKMERGE(no_potential, keying, 2, functions, levels, 1, 1, npts, 56, 12);
  EXPECT_FALSE(no_potential.has(2, 1, 12));
}

TEST(BlockColumns, BasisValuesContractTheSecondClassIntermediates) {
  BlockMemory memory(64, 2, 1);
  const ExchangeKeying keying{1, false, 2};
  const std::vector<int> a_functions{3, 1}, b_functions{1, 3};
  const std::vector<int> a_levels{2, 1}, b_levels{2, 2};
  const std::vector<double> a_rmax{2.0, 2.0};
  filled(memory, 1, 1, r_kind, 3, element);
  filled(memory, 1, 2, r_kind, 1, element);  // level 1: no part
  filled(memory, 2, 1, 11, 1, [](std::size_t g, std::size_t) { return 1.0 + g * g; });
  filled(memory, 2, 2, 11, 3, [](std::size_t g, std::size_t k) { return std::cos(0.3 * g + k); });
  const AtomBlockColumns r_side{1, a_functions, a_levels, a_rmax};
  const AtomBlockColumns intermediates{2, b_functions, b_levels, {}};

  struct Case {
    bool into_first;
    std::vector<double> sizes;
    double cutoff;
    bool second_kept;
  };
  for (const Case& c : {Case{true, {1.0, 1.0}, 0.0, true}, Case{false, {1.0, 1.0}, 0.0, true},
                        Case{true, {1.0, 0.01}, 0.5, false}}) {
    std::vector<double> k11(3, 0.0), k12(9, 0.0);
    int calls = 0;
    REXAT(memory, keying, r_side, intermediates, c.into_first, npts, 1, 11, c.sizes, c.cutoff,
          [&](int a, int b) {
            ++calls;
            EXPECT_EQ(a, 1);
            return b == 1 ? MatrixView(k11.data(), c.into_first ? 3 : 1, c.into_first ? 1 : 3)
                          : MatrixView(k12.data(), 3, 3);
          });
    EXPECT_EQ(calls, c.second_kept ? 2 : 1);
    const ConstMatrixView o1 = memory.find(2, 1, 11, 1, npts), o2 = memory.find(2, 2, 11, 3, npts);
    for (std::size_t mu = 0; mu < 3; ++mu) {
      double expected = 0.0;
      for (std::size_t g = 0; g < npts; ++g) expected -= element(g, mu) * o1(g, 0);
      EXPECT_NEAR(k11[mu], expected, 1e-12);
      for (std::size_t nu = 0; nu < 3; ++nu) {
        double pair = 0.0;
        for (std::size_t g = 0; g < npts; ++g) pair -= element(g, mu) * o2(g, nu);
        const double got = c.into_first ? k12[mu + 3 * nu] : k12[nu + 3 * mu];
        EXPECT_NEAR(got, c.second_kept ? pair : 0.0, 1e-12);
      }
    }
  }
}

}  // namespace
}  // namespace torvex
