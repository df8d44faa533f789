// The convergence test of the solvation cycle.

#include "programs/solvation/sole.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Checks how SOLE decides from the stored SCF energies whether the solvation cycle has converged,
// through the step it returns, the iteration count it leaves in the job, its printout and the log
// line made from the step. The tests fill the energy table with energies(), which also sets the
// count, and then call SOLE. A converged cycle sets the count back to 0, so the table must be
// filled again before the next call; an unconverged one leaves the count alone.
class SolvationConvergence : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    job_->solvation_state.kcal_per_hartree = 627.5094740631;
    job_->solvation_state.solvation_threshold = 1e-6;
  }
  // E(0), E(1), ... and the iteration count n = size - 1.
  void energies(const std::vector<double>& e) {
    // The table counts from 1, so E(k) sits in slot k + 1. Slots left from a longer list lie
    // beyond the count.
    for (std::size_t k = 0; k < e.size(); ++k) job_->solvation_state.solvation_energies(k + 1) = e[k];
    job_->ecp_switches.solvation_iteration = static_cast<int>(e.size()) - 1;
  }
};

TEST_F(SolvationConvergence, ConvergedCycleReportsTheTableAndTheFinalEnergy) {
  // The last change is 4e-7 hartree, below the threshold of 1e-6, while the one before is 5e-4.
  // The printed table is relative to E(0): -76.0105 + 76.0 = -0.0105 hartree, times 627.509 gives
  // -6.5888 kcal/mol.
  energies({-76.0, -76.0100000, -76.0105000, -76.0105004});
  const SolvationStep step = SOLE(*job_);
  EXPECT_EQ(step.converged, 1);
  EXPECT_EQ(step.iteration, 3);
  EXPECT_EQ(job_->ecp_switches.solvation_iteration, 0);  // the next cycle starts afresh
  EXPECT_EQ(solvation_log_line(step), "----final solvation iteration  3 complete------------------");
  EXPECT_EQ(printed(),
            "    SCRF                   solvation energy\n"
            "  iteration          Hartrees            kcal/mol\n"
            "     0               0.0000000            0.0000\n"
            "     1              -0.0100000           -6.2751\n"
            "     2              -0.0105000           -6.5888\n"
            "     3              -0.0105004           -6.5891\n"
            "  \n"
            "  stopping: solvation energy converged\n"
            "  \n"
            "  iterations:   3    sfinal:     -6.5891 kcal/mol\n"
            "  \n");
}

TEST_F(SolvationConvergence, TheChangeMustBeBelowTheThresholdFromTheSecondIterationOn) {
  struct Case {
    const char* name;
    std::vector<double> e;
    int converged;
  };
  // Threshold 1/1024 hartree, so that the differences are exact.
  job_->solvation_state.solvation_threshold = 1.0 / 1024;
  // The comparison is strict and ignores the sign: a change of exactly 1/1024 goes on, 1/2048 up
  // or down converges. With two energies n is 1, and even an unchanged energy is not accepted yet.
  const Case cases[] = {
      {"one iteration, no change", {-1.0, -1.0}, 0},
      {"change equal to the threshold", {-1.0, -1.5, -1.5 - 1.0 / 1024}, 0},
      {"change just below it", {-1.0, -1.5, -1.5 - 1.0 / 2048}, 1},
      {"rising energy just below it", {-1.0, -1.5, -1.5 + 1.0 / 2048}, 1},
      {"large change", {-1.0, -1.5, -1.25}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energies(c.e);
    const int n = static_cast<int>(c.e.size()) - 1;
    const SolvationStep step = SOLE(*job_);
    EXPECT_EQ(step.converged, c.converged);
    EXPECT_EQ(job_->ecp_switches.solvation_iteration, c.converged ? 0 : n);
    // This has to be the text of the current round alone: the last case expects no "sfinal: "
    // although two earlier ones print it.
    const std::string shown = printed();
    EXPECT_EQ(shown.find("sfinal: ") != std::string::npos, c.converged == 1);
    if (!c.converged) {
      EXPECT_NE(shown.find(" solvation energy not yet converged... \n  \n"), std::string::npos);
    }
    EXPECT_EQ(solvation_log_line(step), std::string(c.converged ? "----final solvation iteration  "
                                                                : "----------solvation iteration  ") +
                                            std::to_string(n) + " complete------------------");
  }
}

TEST_F(SolvationConvergence, NoIterationYetPrintsNothing) {
  // One energy makes n = 0, so there is no earlier value to compare with.
  energies({-1.0});
  const SolvationStep step = SOLE(*job_);
  EXPECT_EQ(step.converged, 0);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(solvation_log_line(step), "----------solvation iteration  0 complete------------------");
}

TEST_F(SolvationConvergence, TheNogasFlagsAddTheirWarnings) {
  for (int nogas : {0, 1, 2, 3}) {
    SCOPED_TRACE(nogas);
    job_->solvation_state.nogas = nogas;
    // Filled anew in each round because SOLE sets the count to 0 on convergence. The last two
    // energies are equal, so every flag value is tested on a converged cycle.
    energies({-1.0, -1.1, -1.1});
    SOLE(*job_);
    const std::string shown = printed();
    EXPECT_EQ(shown.find(" WARNING: ") != std::string::npos, nogas == 1 || nogas == 2);
    if (nogas == 1) {
      EXPECT_NE(
          shown.find(
              "  instead the input gas phase energy (esolv0)\n  was assumed to be the correct energy of "
              "the\n  optimized gas phase geometry. \n  \n  iterations:"),
          std::string::npos);
    }
    if (nogas == 2) {
      EXPECT_NE(shown.find("  nogas=2 flag was used, the gas phase geometry\n"), std::string::npos);
    }
  }
}

// The table holds iterations 0 to 100: iteration 100 is still tested, one more is an error and
// never a converged cycle.
TEST_F(SolvationConvergence, MoreThanAHundredIterationsIsFatal) {
  // E(0) to E(100) are 101 values, which makes n = 100; all are equal, so the change is 0 and the
  // cycle converges.
  std::vector<double> e(101, -2.0);
  energies(e);
  EXPECT_EQ(SOLE(*job_).converged, 1);
  (void)printed();

  // Set by hand, since energies() would have to write E(101) to slot 102, past the end of the
  // table.
  job_->ecp_switches.solvation_iteration = 101;
  const std::string shown = fatal_output([&] { SOLE(*job_); });
  EXPECT_NE(shown.find(" too many solvation iterations: maximum is          100"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("sfinal"), std::string::npos);
  // The fatal stop comes before the count is reset, so it still shows the iteration that was
  // refused.
  EXPECT_EQ(job_->ecp_switches.solvation_iteration, 101);
}

}  // namespace
}  // namespace torvex
