/*
 * Checks that build_shell_pair_data turns the tables of a small three-atom job into 0-based kinds,
 * split blocks, pair lists and cut-offs. Each test takes fresh jobs from water_like_job, changing
 * at most one entry. Results are compared with hand-counted positions and a direct SETAPCUT call,
 * or the fatal message is searched.
 */
#include "two_electron/pairs/pair_data.hpp"

#include <gtest/gtest.h>

#include "support/derivative_basis_fixture.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// The first atom has 1 + 4 + 6 = 11 functions and the other two have one each; the expected
// positions rest on these counts.
std::unique_ptr<JobState> water_like_job() {
  using fixture::AtomInput;
  const std::vector<AtomInput> atoms{
      {{0.1, 0.2, -0.1},
       {{1, {5.0, 1.2}, {0.4, 0.7}, {}}, {4, {0.9, 0.3}, {0.5, 0.6}, {0.45, 0.65}}, {6, {0.8}, {1.0}, {}}}},
      {{1.4, -0.3, 0.2}, {{1, {2.0, 0.4}, {0.5, 0.6}, {}}}},
      {{-1.1, 0.9, 0.5}, {{1, {2.0, 0.4}, {0.5, 0.6}, {}}}}};
  auto job = fixture::make_basis_job(atoms);
  job->basis_primitives.kind_count = 2;
  job->basis_primitives.atom_kind(1) = 1;
  job->basis_primitives.atom_kind(2) = job->basis_primitives.atom_kind(3) = 2;
  job->atom_geometry.atomic_number(1) = 8;
  job->atom_geometry.atomic_number(2) = job->atom_geometry.atomic_number(3) = 1;
  job->keycut_settings[KeycutSetting::contraction_cutoff] = 1e-12;
  return job;
}

// From the job's tables: kinds by atom kind, the sp block split into its parts, the second atom of
// a kind with its own functions, and the cut-offs of the job's threshold.
TEST(ShellPairData, FromTheJob) {
  auto job = water_like_job();
  const ShellPairData data = build_shell_pair_data(*job, false);
  ASSERT_EQ(data.basis.kinds.size(), 2u);
  const AtomKindBasis& oxygen = data.basis.kinds[0];
  ASSERT_EQ(oxygen.blocks.size(), 4u);  // s, sp's s, sp's p, d
  EXPECT_EQ(oxygen.blocks[1].sp, SpPart::s);
  EXPECT_EQ(oxygen.blocks[2].sp, SpPart::p);
  EXPECT_EQ(oxygen.blocks[2].first_function, 2);
  // Primitives count after the split: 2 for s and 2 for each part of the sp block put the d block
  // at 6.
  EXPECT_EQ(oxygen.blocks[3].first_primitive, 6);
  EXPECT_EQ(data.lists.kinds[0].sp_flags, (std::vector<int>{0, 1, -1, 0}));
  EXPECT_EQ(data.basis.kinds[1].atoms, (std::vector<int>{1, 2}));
  // Functions 0 to 10 belong to the first atom and 11 to the second, so 12 is the third atom's,
  // paired with itself.
  EXPECT_EQ(data.lists.kinds[1].atom_pair_first_function[1][0], (std::array<int, 2>{12, 12}));
  const PrimitivePairCutoffs raw = SETAPCUT(1e-12, data.basis);
  EXPECT_EQ(data.cutoffs(1, 0, 1, 1), raw(1, 0, 1, 1));  // no sp block: unchanged
  auto job404 = water_like_job();
  job404->int_options[IntOption::keep_sp_parts_apart] = 404;
  EXPECT_EQ(build_shell_pair_data(*job404, false).lists.kinds[0].sp_flags, (std::vector<int>{0, 0, 0, 0}));
}

class ShellPairDataFailures : public testing::OutputTest {};

TEST_F(ShellPairDataFailures, ElementBeyondTheTables) {
  auto job = water_like_job();
  job->atom_geometry.atomic_number(2) = 104;
  EXPECT_NE(
      fatal_output([&] { build_shell_pair_data(*job, false); }).find("element number above 103 on atom"),
      std::string::npos);
}

}  // namespace
}  // namespace torvex
