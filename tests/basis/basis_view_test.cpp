/*
 * Builds a two-atom job through the fixture and reads it back through BasisView, whose atoms count
 * from zero while the job's own arrays count from one. Block limits, function offsets and
 * coefficient positions are compared with the job's tables.
 */
#include "basis/basis_view.hpp"

#include <gtest/gtest.h>

#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

TEST(BasisView, BlocksOfAnAtomAreZeroBased) {
  auto job = fixture::make_basis_job(
      {{{0, 0, 0}, {{1, {3.0, 1.0}, {0.5, 0.5}, {}}}},
       {{1, 0, 0}, {{4, {2.0, 0.5}, {0.3, 0.7}, {0.6, 0.4}}, {6, {0.9}, {1.0}, {}}}}});
  const BasisView basis(*job);
  EXPECT_EQ(basis.atoms(), 2);
  const auto blocks = basis.blocks(1);
  ASSERT_EQ(blocks.size(), 2u);
  const Block& sp = blocks[0];
  EXPECT_TRUE(sp.is_sp());
  EXPECT_EQ(sp.l, 1);
  // Atom 0 has one s function, so the sp block starts at 1; its four functions put the d block at
  // 5.
  EXPECT_EQ(sp.first_function, 1);
  ASSERT_EQ(sp.primitives(), 2u);
  EXPECT_EQ(sp.exponents[1], 0.5);
  EXPECT_EQ(sp.coefficients[0], job->basis_shell_data.rcoef(1, 2));
  // The p coefficients follow the two s coefficients in the same column, hence row 3.
  EXPECT_EQ(sp.p_coefficients[0], job->basis_shell_data.rcoef(3, 2));
  EXPECT_TRUE(sp.p_exponents.empty());  // shared with the s part
  EXPECT_EQ(sp.p_part_exponents()[0], 2.0);
  EXPECT_EQ(blocks[1].l, 2);
  EXPECT_EQ(blocks[1].functions(), 6);
  EXPECT_EQ(blocks[1].first_function, 5);
  EXPECT_TRUE(basis.derivative_blocks(1).empty());
  EXPECT_EQ(basis_function_offset(*job, 1), 1);
  EXPECT_EQ(basis.block_range(1, 2, 2)[0].first_function, 5);
}

TEST(BasisView, ShellSizesAndAngularCodes) {
  // Triangular numbers n(n + 1) / 2 give n, as 45 = 9 * 10 / 2 gives 9; 4 and 7 are not triangular
  // and give 0.
  EXPECT_EQ(type_lcode(1), 1);
  EXPECT_EQ(type_lcode(3), 2);
  EXPECT_EQ(type_lcode(4), 0);
  EXPECT_EQ(type_lcode(15), 5);
  EXPECT_EQ(type_lcode(45), 9);
  EXPECT_EQ(type_lcode(7), 0);
}

}  // namespace
}  // namespace torvex
