/*
 * Tests how DERIV2ND expands each basis shell into the blocks its second derivatives need, and how
 * that set is numbered, limited and printed. The expected lists follow from the parent shells:
 * each parent gives a block of its own type, one for l+2 and, where it exists, one for l-2. One
 * test passes the set on to the assembly to see an unsupported parent refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hessian_fixture.hpp"
#include "programs/hessian/hessian_assembly.hpp"
#include "programs/hessian/hessian_matrix.hpp"
#include "programs/hessian/second_derivative_set.hpp"
#include "support/derivative_basis_fixture.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using SecondDerivativeSetTest = testing::OutputTest;

std::vector<int> types_of(const SecondDerivativeAtom& a) {
  std::vector<int> t;
  for (const auto& b : a.blocks) t.push_back(b.type);
  return t;
}

TEST_F(SecondDerivativeSetTest, BlocksFactorsAndNumberingOfWater) {
  auto job = hessian_testing::case_job("water");  // O: s, sp, sp, d; H: s, s, p
  // Set before the call because DERIV2ND uses it: derivative_basis_2 is expected to be the total
  // less this 100.
  job->sizes.derivative_basis_4 = 100;
  const SecondDerivativeSet set = DERIV2ND(*job);
  const SecondDerivativeAtom& o = set.atoms[0];
  // The type codes here equal the function counts. The s shell gives 1, 6; each sp shell 4, 6, 10;
  // the d shell 1, 6, 15.
  EXPECT_EQ(types_of(o), (std::vector<int>{1, 6, 4, 6, 10, 4, 6, 10, 1, 6, 15}));
  // Shell by shell: 1 + 6 = 7, 4 + 6 + 10 = 20 twice, and 1 + 6 + 15 = 22, so 69 in all.
  EXPECT_EQ(o.functions, 7 + 20 + 20 + 22);
  EXPECT_EQ(types_of(set.atoms[1]), (std::vector<int>{1, 6, 1, 6, 3, 10}));
  EXPECT_EQ(set.atoms[1].offset, o.functions);
  // The offset counts the functions before the atom, while first_function counts from 1: 69 and 70
  // for the first hydrogen.
  EXPECT_EQ(set.atoms[1].blocks[0].first_function, o.functions + 1);
  EXPECT_EQ(set.max_functions, o.functions);
  EXPECT_EQ(job->basis_indices.nast2(4), set.total_functions);
  EXPECT_EQ(job->sizes.derivative_basis_5, set.total_functions);
  EXPECT_EQ(job->sizes.derivative_basis_2, set.total_functions - 100);
  EXPECT_EQ(job->shell_table.nsbl2(1), 11);

  // Block indices count from 0 but first_slot from 1, hence the -1. The parent's basis blocks
  // count from 1: set blocks 0-1 come from basis block 1, 2-4 from 2, 5-7 from 3 and 8-10 from 4.
  auto slot = [&](int block, int i) { return static_cast<std::size_t>(o.blocks[block].first_slot - 1 + i); };
  auto parent_slot = [&](int basis_block, int i) {
    return static_cast<std::size_t>(job->shell_table.icstr2(1, basis_block) + i);
  };
  // s -> d: 4 a^2 c; d -> s: 2c; sp -> sp: -2a c in both parts.
  for (int i = 0; i < 6; ++i) {
    const double a = job->contraction_tables.z(parent_slot(1, i), 1);
    const double cf = job->basis_shell_data.rcoef(parent_slot(1, i), 1);
    EXPECT_DOUBLE_EQ(o.coefficient[slot(1, i)], 4 * a * a * cf);
    // In the slots checked here lcode is l + 1: 3 for d, 1 for s, 2 for p.
    EXPECT_EQ(o.lcode[slot(1, i)], 3);
  }
  EXPECT_DOUBLE_EQ(o.coefficient[slot(8, 0)], 2 * job->basis_shell_data.rcoef(parent_slot(4, 0), 1));
  EXPECT_EQ(o.lcode[slot(8, 0)], 1);
  // An sp block holds two runs of primitives, and sp_offset is where the second starts. It must be
  // above 0, or the checks below would look at the first run.
  const int skip = o.blocks[2].sp_offset;
  ASSERT_GT(skip, 0);
  const double a = job->contraction_tables.z(parent_slot(2, skip), 1);
  EXPECT_DOUBLE_EQ(o.coefficient[slot(2, skip)],
                   -2 * a * job->basis_shell_data.rcoef(parent_slot(2, skip), 1));
  EXPECT_EQ(o.lcode[slot(2, skip)], 2);
}

TEST_F(SecondDerivativeSetTest, SplitSpShellsGiveFourBlocks) {
  auto job = hessian_testing::case_job("water");
  const SecondDerivativeSet set = DERIV2ND(*job, {2, {}});
  // Each 4 becomes 1, 3, which adds one block per sp shell, 13 instead of 11, and leaves the
  // function count as it was.
  EXPECT_EQ(types_of(set.atoms[0]), (std::vector<int>{1, 6, 1, 3, 6, 10, 1, 3, 6, 10, 1, 6, 15}));
  EXPECT_EQ(set.atoms[0].functions, 7 + 20 + 20 + 22);
}

TEST_F(SecondDerivativeSetTest, LimitsAreFatal) {
  // Each d shell gives three blocks, so 13 shells make 39 with one primitive each; the block limit
  // is what stops this job.
  std::vector<fixture::ShellSpec> shells(13, {6, {0.8}, {1.0}, {}});  // 39 blocks
  auto job = fixture::make_basis_job({{{0.1, 0.2, 0.3}, shells}});
  std::string text = fatal_output([&] { DERIV2ND(*job); });
  EXPECT_NE(text.find(" In deriv2, atom "), std::string::npos) << text;
  EXPECT_NE(text.find("(super)blocks, yet npcb is only"), std::string::npos) << text;

  // The opposite case: one d shell, so only three blocks, but with 51 primitives.
  auto wide = fixture::make_basis_job(
      {{{0.1, 0.2, 0.3}, {{6, std::vector<double>(51, 1.0), std::vector<double>(51, 0.1), {}}}}});
  text = fatal_output([&] { DERIV2ND(*wide); });
  EXPECT_NE(text.find("primitive shell, yet nsh is only"), std::string::npos) << text;
}

TEST_F(SecondDerivativeSetTest, AssemblyRefusesAnFParent) {
  auto job = fixture::make_basis_job({{{0.1, 0.2, 0.3}, {{1, {0.9}, {1.0}, {}}}}});
  SecondDerivativeSet set = DERIV2ND(*job);
  AssemblyBasis basis = assembly_basis(*job, set);
  // The type is changed after the set is built, so that GASSEMAT itself meets the f parent, for
  // which no kernel exists. The matrices keep the sizes of the s shell: 1 + 6 = 7 derivative
  // functions by one basis function.
  basis.atoms[0].basis[0].type = 10;
  std::vector<double> x(7 * 1), d(1);
  auto h = std::make_unique<Hessian>();
  const std::string text = fatal_output([&] {
    GASSEMAT(basis, 0, 0, ConstMatrixView(x.data(), 7, 1), ConstMatrixView(d.data(), 1, 1), h->view());
  });
  EXPECT_NE(text.find(" bad input to gassemat: "), std::string::npos) << text;
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

TEST_F(SecondDerivativeSetTest, PrintedAtPrintLevelEight) {
  auto job = fixture::make_basis_job({{{0.1, 0.2, 0.3}, {{1, {0.9, 0.3}, {0.5, 0.6}, {}}}}});
  DERIV2ND(*job);
  EXPECT_EQ(printed().find("second-derivative basis set"), std::string::npos);
  // The first run shows that nothing is printed by default; the same job then runs again with only
  // this entry raised.
  job->print_levels(8) = 2;
  DERIV2ND(*job);
  const std::string text = printed();
  EXPECT_NE(text.find(" second-derivative basis set:"), std::string::npos) << text;
  EXPECT_NE(text.find("     2     6     2     1     3     4     0"), std::string::npos) << text;
}

}  // namespace
}  // namespace torvex
