#include "two_electron/setup/cutoff_sets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "setup_job.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using fixture::s_shell;

class CutoffSets : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    job_ = fixture::setup_job(
        {{{0, 0, 0}, {s_shell({1.0}, {1.0})}}, {{0.3, 0.2, 1.9}, {s_shell({0.5}, {1.0})}}}, {6, 1});
    // Six sets: set s holds 1000 s + k at element k, jcor s - 1 (no 2), kcor s % 3, grid type s + 1.
    CutoffSetTable& t = job_->cutoff_set_table;
    for (int s = 1; s <= 6; ++s) {
      for (int k = 1; k <= 100; ++k) t.cutoff_sets(to_size(k), to_size(s)) = 1000.0 * s + k;
      t.set_integers(1, to_size(s)) = s == 3 ? 0 : s - 1;
      t.set_integers(2, to_size(s)) = s % 3;
      t.set_integers(3, to_size(s)) = s + 1;
    }
    // Level table: level a, step q -> set a for q = 5, set 7 - a for q = 4, none otherwise.
    for (int a = 1; a <= 6; ++a) {
      t.level_table(to_size(a), 5) = a;
      t.level_table(to_size(a), 4) = 7 - a;
    }
  }
};

// Each accuracy level takes its own set whole: the 100 values, the grid type and both levels; step
// 0 is step 5, step 4 copies "smin full." into "smin updat".
TEST_F(CutoffSets, EachAccuracyLevelTakesItsSet) {
  for (int level = 1; level <= 6; ++level) {
    for (int step : {0, 5, 4}) {
      SCOPED_TRACE("level " + std::to_string(level) + " step " + std::to_string(step));
      job_->zmatrix_state.iacura = level;
      const int caller_step = step;
      const CutoffChoice c = CUTLERY(*job_, caller_step);
      const int set = step == 4 ? 7 - level : level;
      EXPECT_EQ(c.set, set);
      EXPECT_EQ(c.grid_type, set + 1);
      EXPECT_EQ(c.levels.jcor, set == 3 ? 0 : set - 1);
      EXPECT_EQ(c.levels.kcor, set % 3);
      for (int k : {1, 20, 21, 24, 25, 28, 100})
        EXPECT_EQ(job_->keycut_settings(to_size(k)), 1000.0 * set + k) << "element " << k;
      EXPECT_EQ(job_->keycut_settings(10), 1000.0 * set + (step == 4 ? 20 : 10));
      EXPECT_DOUBLE_EQ(c.log_potential_cutoff, -std::log(1000.0 * set + 4));
      EXPECT_EQ(c.near_pairs.natoms(), 2);
    }
  }
}

TEST_F(CutoffSets, JobSwitchesOverrideTheSet) {
  job_->zmatrix_state.iacura = 2;
  job_->zmatrix_state.moauto = 9;
  EXPECT_EQ(CUTLERY(*job_, 5).grid_type, 9);
  job_->zmatrix_state.moauto = 0;

  job_->jk_mode.nocor = 1;
  const CutoffChoice none = CUTLERY(*job_, 5, JkLevels{0, 0, 1});
  EXPECT_EQ(none.levels.jcor, 0);
  EXPECT_EQ(none.levels.kcor, 0);
  EXPECT_EQ(none.levels.iupdat, 1);  // kept: only noupdat clears it
  job_->jk_mode.noupdat = 1;
  EXPECT_EQ(CUTLERY(*job_, 5, JkLevels{0, 0, 1}).levels.iupdat, 0);

  // A fully analytic job ends with every correction, whatever nocor says, and every pair near.
  job_->jk_mode.fully_analytic = 1;
  const CutoffChoice all = CUTLERY(*job_, 5);
  EXPECT_EQ(all.levels.jcor, 5);
  EXPECT_EQ(all.levels.kcor, 2);
  EXPECT_EQ(job_->keycut_settings[KeycutSetting::bc_pair_1], 0.0);
  EXPECT_EQ(job_->keycut_settings[KeycutSetting::bc_pair_2], 0.0);
  EXPECT_EQ(job_->keycut_settings[KeycutSetting::near_pair_threshold], 1.0e8);
  EXPECT_TRUE(all.near_pairs.near(1, 2));
  job_->jk_mode.fully_analytic = 0;

  // A diffuse basis widens the near pairs to the ratio 8.
  job_->basis_names.basis_set_name.assign("6-31+G*");
  CUTLERY(*job_, 5);
  EXPECT_EQ(job_->keycut_settings[KeycutSetting::near_pair_threshold], 8.0);
}

TEST_F(CutoffSets, PrintsItsChoiceAtLevel22) {
  job_->zmatrix_state.iacura = 1;
  job_->print_levels[PrintLevel::cutoff_choice] = 2;
  CUTLERY(*job_, 5);
  const std::string text = printed();
  EXPECT_NE(text.find("noauto,moauto"), std::string::npos);
  EXPECT_NE(text.find("jcor,kcor,jgtype,iupdat"), std::string::npos);
  EXPECT_NE(text.find(" keycut settings"), std::string::npos);
  EXPECT_NE(text.find("epsaabc"), std::string::npos);
}

// A level or step without a set ends the run with the package's three lines, also where the level
// or the set number lies outside the tables.
TEST_F(CutoffSets, MissingSetEndsTheRun) {
  struct Case {
    int iacura, step, stored;
  };
  for (const Case c :
       {Case{1, 3, 0}, Case{0, 5, 1}, Case{7, 5, 1}, Case{1, 11, 1}, Case{1, 5, 51}, Case{1, 5, -2}}) {
    SCOPED_TRACE("iacura " + std::to_string(c.iacura) + " step " + std::to_string(c.step));
    job_->zmatrix_state.iacura = c.iacura;
    job_->cutoff_set_table.level_table(1, 5) = c.stored;
    const std::string text = fatal_output([&] { CUTLERY(*job_, c.step); });
    EXPECT_NE(text.find(" Attempt to use non-existent cutoff set"), std::string::npos);
    EXPECT_NE(text.find(" Check cutoff file choice in .in file"), std::string::npos);
    EXPECT_NE(text.find(" iset,iacura,iseq:"), std::string::npos);
  }
}

}  // namespace
}  // namespace torvex
