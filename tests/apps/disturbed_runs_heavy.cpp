// The sweep: each step of a job killed, or meeting a full disk, before every call of its run that
// writes, renames or removes a file, or under two dozen file-size limits; each run again to the
// numbers of an undisturbed run.

#include "disturbed_runs.hpp"

namespace torvex::testing {
namespace {

class DisturbedStepSweep : public ::testing::TestWithParam<DisturbedCase> {};

TEST_P(DisturbedStepSweep, RunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  const auto& [step, disturbance] = GetParam();
  expect_undisturbed_numbers(jobs, step, disturbance, disturbance == Disturbance::file_size_limit ? 24 : 0);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DisturbedStepSweep, ::testing::ValuesIn(every_disturbed_step()),
                         disturbed_case_name);

}  // namespace
}  // namespace torvex::testing
