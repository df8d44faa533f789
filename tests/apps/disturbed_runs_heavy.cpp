// The sweep: each step of a job killed, or meeting a full disk, at two dozen moments spread over
// its run, each run again to the numbers of an undisturbed run.

#include "disturbed_runs.hpp"

namespace torvex::testing {
namespace {

class DisturbedStepSweep : public ::testing::TestWithParam<Step> {};

TEST_P(DisturbedStepSweep, KilledAnywhereAndRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::kill, 24);
}

TEST_P(DisturbedStepSweep, AFullDiskAnywhereAndTheStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  expect_undisturbed_numbers(jobs, GetParam(), Disturbance::full_disk, 24);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DisturbedStepSweep, ::testing::ValuesIn(steps()), step_test_name);

}  // namespace
}  // namespace torvex::testing
