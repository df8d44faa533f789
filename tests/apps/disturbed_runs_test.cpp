// Each step of a job killed, or meeting a full disk, at a few moments of its run: its first
// write, a third and two thirds into its writes, before the last write of its new state, before
// the state's rename and at its last call; or under a file-size limit a third and two thirds of
// its largest file, and one byte below its state. Run again, the step and the steps after it give
// the numbers of an undisturbed run.

#include "disturbed_runs.hpp"

namespace torvex::testing {
namespace {

class DisturbedStep : public ::testing::TestWithParam<Step> {};

TEST_P(DisturbedStep, KilledAndRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::kill, 2);
}

TEST_P(DisturbedStep, AFullDiskFailsTheStepAndTheStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::full_disk, 2);
}

TEST_P(DisturbedStep, AFileSizeLimitFailsTheStepAndTheStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::file_size_limit, 2);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DisturbedStep, ::testing::ValuesIn(steps()), step_test_name);

}  // namespace
}  // namespace torvex::testing
