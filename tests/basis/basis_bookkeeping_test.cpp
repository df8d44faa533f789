/*
 * Checks the basis bookkeeping routines on tables small enough to work out by hand: smallest
 * exponents per block, contraction maps, function offsets, normalised coefficients, and labels
 * that decouple parts of a matrix. Each test builds its own flat column-major arrays and passes
 * them as views, so the tests share no state. Inputs that cannot describe a basis must end in a
 * fatal exit.
 */
#include "basis/basis_bookkeeping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

TEST(BasisBookkeeping, CrudeEstimatesAreTheSmallestExponentOfEachBlock) {
  // Atom 0: block 0 = primitives 1..3, block 1 empty (last below first); atom 1: one primitive.
  const std::vector<std::int32_t> counts{2, 1};
  // Tables have 200 rows for atoms and 36 columns for blocks, so atom a, block b sits at a + 200 *
  // b; the views show two rows but keep the stride of 200.
  std::vector<std::int32_t> first(200 * 36, 0), last(200 * 36, 0);
  first[0] = 1, last[0] = 3;
  first[0 + 200] = 4, last[0 + 200] = 3;
  first[1] = 2, last[1] = 2;
  std::vector<double> z(150 * 2, 0.0);
  z[0] = 0.5, z[1] = 0.1, z[2] = 2.0;
  z[150 + 1] = 7.5;
  const ShellSetView set{
      counts, {first.data(), 2, 36, 200}, {last.data(), 2, 36, 200}, {z.data(), 150, 2, 150}};
  const CrudeEstimates e = crude_estimates(set);
  EXPECT_EQ(e(0, 0), 0.1);
  // An empty block gives the huge 1.0e6, while a block past the atom's count, as below for atom 1,
  // gives 0.
  EXPECT_EQ(e(0, 1), 1.0e6);
  EXPECT_EQ(e(1, 0), 7.5);
  EXPECT_EQ(e(1, 1), 0.0);
}

TEST(BasisBookkeeping, ContractionMapsAndFunctionOffsets) {
  // The head of a contraction holds its length and the other members hold minus the head's
  // one-based position: the pair starts at position 5, hence 2, -5. Unused places are 0.
  EXPECT_EQ(SETJCONT(8, std::vector<std::int32_t>{3, 1, 2}),
            (std::vector<std::int32_t>{3, -1, -1, 1, 2, -5, 0, 0}));
  EXPECT_EQ(SETJCONT(4, std::vector<std::int32_t>{4}), (std::vector<std::int32_t>{4, -1, -1, -1}));
  // Four primitives do not fit in three places.
  EXPECT_FATAL(SETJCONT(3, std::vector<std::int32_t>{2, 2}));

  const std::vector<std::int32_t> component_count{1, 3, 6};
  // Atom 0: uncontracted s, p, d; atom 1: a contracted pair of p primitives.
  const std::vector<std::int32_t> nblocks{3, 2};
  const std::vector<std::int32_t> types{1, 2, 3, 2, 2, 0}, jcont{1, 1, 1, 2, -1, 0};
  const FunctionOffsets f = SETNFSH(nblocks, {types.data(), 3, 2}, {jcont.data(), 3, 2}, component_count);
  // Offsets run on across atoms: 0, 0 + 1, 1 + 3, then 4 + 6 = 10 for atom 1. Both primitives of
  // its pair share 10, so the total is 10 + 3 = 13.
  EXPECT_EQ(f.nfsh, (std::vector<std::int32_t>{0, 1, 4, 10, 10, 0}));
  EXPECT_EQ(f.nfun, 13);
  // A member with no head before it has no offset to share.
  const std::vector<std::int32_t> bad{-1, 1, 0};
  EXPECT_FATAL(
      SETNFSH(std::vector<std::int32_t>{2}, {types.data(), 3, 1}, {bad.data(), 3, 1}, component_count));
}

TEST(BasisBookkeeping, NormalisedCoefficientsGiveUnitSelfOverlap) {
  const double pi = std::numbers::pi;
  const std::vector<std::int32_t> nblocks{3};
  const std::vector<std::int32_t> types{1, 2, 3};
  const std::vector<double> alpha{0.7, 1.9, 0.35}, coef{1.0, 1.0, 1.0};
  const std::vector<double> t{1.0, 1.0, 3.0};  // (2l - 1)!!
  std::vector<double> rcoef(3);
  SETRCOEF(nblocks, {types.data(), 3, 1}, {alpha.data(), 3, 1}, {coef.data(), 3, 1}, {rcoef.data(), 3, 1},
           std::pow(pi, 1.5), t);
  for (int k = 0; k < 3; ++k) {
    const int l = k;
    // <x^l e^(-a r^2) | x^l e^(-a r^2)> = (2l-1)!! / (4a)^l (pi / 2a)^(3/2)
    const double self = t[k] / std::pow(4 * alpha[k], l) * std::pow(pi / (2 * alpha[k]), 1.5);
    EXPECT_NEAR(rcoef[k] * rcoef[k] * self, 1.0, 1e-14);
  }
}

TEST(BasisBookkeeping, SmallEigenvaluesAndLabelCouplings) {
  const std::vector<std::int32_t> labels{1, 2, -3, 1};
  const std::vector<double> e{-2.0e-6, 1.0e-5, 1.0e-9, 0.3};
  // The comparison is strict: an eigenvalue equal to the threshold keeps its label. A label
  // already negative stays so.
  EXPECT_EQ(SMALLE(1.0e-5, labels, e, 0), (std::vector<std::int32_t>{-1, 2, -3, 1}));

  std::vector<double> a(16, 1.0);
  ZEROSPC(MatrixView(a.data(), 4, 4), labels);
  // Only elements whose row and column labels agree survive: the diagonal, and the pair 0 and 3
  // that share label 1.
  const std::vector<double> expected{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  EXPECT_EQ(a, expected);
  std::vector<double> same(4, 2.0);
  ZEROSPC(MatrixView(same.data(), 2, 2), std::vector<std::int32_t>{0, 0});
  EXPECT_EQ(same, std::vector<double>(4, 2.0));
  // The empty span still points at same[0], so a stray write would show.
  ZEROSP(std::span<double>(same).first(0));
  EXPECT_EQ(same[0], 2.0);
}

TEST(BasisBookkeeping, SecondShellSetCounts) {
  auto job = make_job_state();
  job->sizes.natoms = 2;
  job->shell_table.nsbl(1) = 4;
  job->shell_table.nsbl(2) = 6;
  NSTWO(*job, 0);
  EXPECT_EQ(job->shell_table.nsbl2(2), 6);
  NSTWO(*job, 1);
  // The 6 left by the first call must be overwritten.
  EXPECT_EQ(job->shell_table.nsbl2(1), 0);
  EXPECT_EQ(job->shell_table.nsbl2(2), 0);
}

}  // namespace
}  // namespace torvex
