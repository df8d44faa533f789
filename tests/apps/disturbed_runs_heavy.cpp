// The sweep: each step of a job killed, or meeting a full disk, before every call of its run that
// writes, renames or removes a file, or under two dozen file-size limits; each run again to the
// numbers of an undisturbed run.

#include "disturbed_runs.hpp"

namespace torvex::testing {
namespace {

class DisturbedStepSweep : public ::testing::TestWithParam<Step> {};

TEST_P(DisturbedStepSweep, KilledBeforeAnyWriteAndRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::kill, 0);
}

TEST_P(DisturbedStepSweep, AFullDiskFromAnyWriteOnAndTheStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::full_disk, 0);
}

TEST_P(DisturbedStepSweep, AnyFileSizeLimitAndTheStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::file_size_limit, 24);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DisturbedStepSweep, ::testing::ValuesIn(steps()), step_test_name);

}  // namespace
}  // namespace torvex::testing
