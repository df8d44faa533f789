#include "gradient/derivative_basis.hpp"

#include <gtest/gtest.h>

#include "basis/basis_view.hpp"
#include "records/process_exit.hpp"
#include "state/fixed_table.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;

int stops_with_status(JobState& job, const DerivativeBasisOptions& options) {
  try {
    DERIV1(job, options);
  } catch (const ProcessExit& e) {
    return e.status;
  }
  return -1;
}

// One atom with s, sp and d blocks, a second one with a p block, a third with none.
std::vector<AtomInput> atoms() {
  return {{{0.0, 0.1, 0.2},
           {{1, {2.0}, {1.0}, {}}, {4, {1.5, 0.4}, {0.3, 0.8}, {0.6, 0.5}}, {6, {0.7}, {1.0}, {}}}},
          {{1.0, 0.2, -0.3}, {{3, {0.9, 0.2}, {0.5, 0.6}, {}}}},
          {{-1.0, 0.5, 0.4}, {}}};
}

TEST(DerivativeBasis, BlocksCoefficientsAndCountsOfEachShellType) {
  for (int split : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "sp_split_option " << split);
    auto job = fixture::make_basis_job(atoms());
    const int nbf = job->sizes.nbf;
    DerivativeBasisOptions options;
    options.sp_split_option = split;
    DERIV1(*job, options);
    const BasisView basis(*job);
    const auto blocks = basis.derivative_blocks(0);
    // s -> p; sp -> sp, d (or p, s, d); d -> p, f: 3 + 10 + 13 functions.
    std::vector<int> types;
    types.reserve(blocks.size());
    for (const Block& b : blocks) types.push_back(b.type);
    if (split == 2)
      EXPECT_EQ(types, (std::vector<int>{3, 3, 1, 6, 3, 10}));
    else
      EXPECT_EQ(types, (std::vector<int>{3, 4, 6, 3, 10}));
    EXPECT_EQ(job->basis_indices.naf1(1), 26);

    // The p block of the s shell: 2 a c, angular code 2.
    const double c_s = job->basis_shell_data.rcoef(1, 1);
    EXPECT_DOUBLE_EQ(blocks[0].coefficients[0], 2 * 2.0 * c_s);
    EXPECT_EQ(job->contraction_tables.l(to_size(job->basis_indices.nash(1) + 1), 1), 2);
    EXPECT_EQ(blocks[0].first_function, nbf);

    const int sp_s = shell_entry(job->shell_table.icstr2, 1, 2);  // the source sp block's s part
    const int skip = shell_entry(job->shell_table.iskip2, 1, 2);
    const double z_s = job->contraction_tables.z(to_size(sp_s), 1);
    const double c_sp_s = job->basis_shell_data.rcoef(to_size(sp_s), 1);
    const double c_sp_p = job->basis_shell_data.rcoef(to_size(sp_s + skip), 1);
    if (split == 2) {
      EXPECT_DOUBLE_EQ(blocks[1].coefficients[0], 2 * z_s * c_sp_s);  // p from the s part
      EXPECT_DOUBLE_EQ(blocks[2].coefficients[0], -c_sp_p);           // s from the p part
    } else {
      // One sp block: its s part has the p exponents with -c_p, its p part the s exponents with 2 a c_s.
      const Block& sp = blocks[1];
      EXPECT_DOUBLE_EQ(sp.coefficients[0], -c_sp_p);
      EXPECT_DOUBLE_EQ(sp.p_coefficients[0], 2 * z_s * c_sp_s);
      const int k = job->shell_table.nsbl(1) + 2;
      const int s_slot = shell_entry(job->shell_table.icstr2, 1, k);
      const int p_slot = s_slot + shell_entry(job->shell_table.iskip2, 1, k);
      EXPECT_EQ(job->basis_shell_data.nfsh(to_size(p_slot), 1),
                job->basis_shell_data.nfsh(to_size(s_slot), 1) + 1);
      EXPECT_EQ(job->carried.ishl(to_size(p_slot), 1), -1);
    }
    // The d block: a p block with -c, then an f block with 2 a c.
    const double c_d = job->basis_shell_data.rcoef(to_size(shell_entry(job->shell_table.icstr2, 1, 3)), 1);
    EXPECT_DOUBLE_EQ(blocks[blocks.size() - 2].coefficients[0], -c_d);
    EXPECT_DOUBLE_EQ(blocks.back().coefficients[0], 2 * 0.7 * c_d);
    EXPECT_EQ(blocks.back().l, 3);
    EXPECT_EQ(shell_entry(job->shell_table.mama, 1, job->shell_table.nsbl1(1)), 3);

    // p -> s, d on the second atom; nothing on the third.
    EXPECT_EQ(job->basis_indices.naf1(2), 7);
    EXPECT_EQ(job->shell_table.nsbl1(3), job->shell_table.nsbl(3));
    EXPECT_EQ(job->basis_indices.nash1(3), job->basis_indices.nash(3));
    EXPECT_EQ(job->basis_indices.naf1(3), 0);
    EXPECT_EQ(job->basis_indices.nast1(4) - nbf, 33);
    EXPECT_EQ(job->sizes.derivative_basis_1, 33);
    EXPECT_EQ(job->sizes.derivative_basis_4, nbf + 33);
    EXPECT_EQ(job->sizes.derivative_basis_5, nbf + 33);
    EXPECT_EQ(job->derivative_counts.max_deriv_functions, 26);
  }
}

TEST(DerivativeBasis, LimitsAndBadTypesStop) {
  // 19 s blocks give 38 blocks with their derivative blocks: more than 36.
  std::vector<fixture::ShellSpec> many(19, {1, {1.0}, {1.0}, {}});
  auto too_many_blocks = fixture::make_basis_job({{{0, 0, 0}, many}});
  EXPECT_EQ(stops_with_status(*too_many_blocks, {}), 1);

  // 76 primitives of one d shell need 152 slots with the derivative set.
  std::vector<double> exps(76, 1.0);
  auto too_many_shells =
      fixture::make_basis_job({{{0, 0, 0}, {{6, exps, std::vector<double>(76, 0.1), {}}}}});
  EXPECT_EQ(stops_with_status(*too_many_shells, {}), 1);

  auto bad_type = fixture::make_basis_job({{{0, 0, 0}, {{1, {1.0}, {1.0}, {}}}}});
  shell_entry(bad_type->shell_table.nblkf, 1, 1) = 5;
  EXPECT_EQ(stops_with_status(*bad_type, {}), 1);
}

TEST(DerivativeBasis, PrintsRunAtTheirLevels) {
  auto job = fixture::make_basis_job(atoms());
  int shells = 0, blocks = 0;
  DerivativeBasisOptions options;
  options.print_shells = [&](const JobState&) { ++shells; };
  options.print_blocks = [&](const JobState&) { ++blocks; };
  DERIV1(*job, options);
  EXPECT_EQ(shells + blocks, 0);
  job->print_levels[PrintLevel::derivative_basis] = 2;
  DERIV1(*job, options);
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(blocks, 1);
  FAKEDER(*job, options);  // the block print of the copy follows level 9
  EXPECT_EQ(shells, 2);
  EXPECT_EQ(blocks, 1);
}

TEST(DerivativeBasis, FakeSetCopiesTheBasis) {
  auto job = fixture::make_basis_job(atoms());
  FAKEDER(*job);
  const BasisView basis(*job);
  std::vector<int> types;
  for (const Block& b : basis.derivative_blocks(0)) types.push_back(b.type);
  EXPECT_EQ(types, (std::vector<int>{1, 1, 3, 6}));
  EXPECT_EQ(job->basis_indices.naf1(1), job->basis_indices.naf(1));
  EXPECT_DOUBLE_EQ(basis.derivative_blocks(0)[2].coefficients[1],
                   job->basis_shell_data.rcoef(to_size(shell_entry(job->shell_table.icstr2, 1, 2) + 3), 1));
}

}  // namespace
}  // namespace torvex
