/*
 * Compares the printed table of SCF iterations with literal text, as the columns of header and
 * lines have to agree. ITRHEAD writes the header and ITRINFO one line per iteration, taking its
 * letters from the run's state.
 */
#include "scf/iteration_table.hpp"

#include <gtest/gtest.h>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

class IterationTable : public testing::OutputTest {};

TEST_F(IterationTable, HeaderAndLinesLineUp) {
  ScfRun run;
  job_->scf_energies.term1 = -76.0123456789012;
  run.history.cutoff_set = 5;
  run.iteration.current_error = 3.2e-4;
  ITRHEAD(*job_);
  // Iteration 0 shows P for its number and leaves the DIIS letter, both changes and the DIIS error
  // blank. Grid 3 prints as F, grid 10 further down as G.
  ITRINFO(*job_, run, 0, 3, 0.0, 0.0);
  run.iteration.diis_in_use = 1;
  ITRINFO(*job_, run, 1, 3, 0.0, 1.5e-2);
  run.jk_levels.iupdat = 1;
  run.iteration.diis_hold = 1;  // wins over DIIS in use
  ITRINFO(*job_, run, 12, 10, -2.5e-6, 4.0e-5);
  const std::string expected =
      "  \n"
      "       i  u  d  i  g                 \n"
      "       t  p  i  c  r                               RMS    maximum\n"
      "       e  d  i  u  i                     energy  density   DIIS  \n"
      "       r  t  s  t  d     total energy    change  change    error \n"
      "  \n"
      "etot   P  N     5  F   -76.01234567890\n"
      "etot   1  N  Y  5  F   -76.01234567890           1.5E-02  3.2E-04\n"
      "etot  12  Y  A  5  G   -76.01234567890 -2.5E-06  4.0E-05  3.2E-04\n";
  EXPECT_EQ(printed(), expected);
}

TEST_F(IterationTable, AnAnalyticRunShowsNoGridAndNoCutoffSet) {
  ScfRun run;
  run.history.cutoff_set = 5;
  // The analytic flag overrides both the stored cutoff set 5 and grid 3.
  job_->jk_mode.fully_analytic = 1;
  ITRINFO(*job_, run, 2, 3, 1.0e-3, 1.0e-3);
  EXPECT_EQ(printed().substr(0, 20), "etot   2  N  N  0  N");
}

TEST_F(IterationTable, TheLogTakesTheSameLinesOnlyWithTheProgressFlag) {
  ScfRun run;
  for (const int progress : {0, 1}) {
    job_->print_levels(2) = progress;
    ITRHEAD(*job_);
    ITRINFO(*job_, run, 3, 1, 1.0e-3, 1.0e-3);
    const std::string shown = printed();
    // Unit 0 is the log, written to fort.0; it is closed before the file is read back.
    close_unit(0);
    const std::string logged = std::filesystem::exists("fort.0") ? read_file("fort.0") : "";
    // Without the removal, the second pass could find lines of the first one. Removing an absent
    // file is no error.
    std::filesystem::remove("fort.0");
    EXPECT_EQ(logged, progress == 0 ? "" : shown) << progress;
  }
}

}  // namespace
}  // namespace torvex
