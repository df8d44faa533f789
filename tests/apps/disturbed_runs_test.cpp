// Each step of a job killed, or meeting a full disk, at a few moments of its run: its first
// write, a third and two thirds into its writes, before the last write of its new state, before
// the state's rename and at its last call; or under a file-size limit a third and two thirds of
// its largest file, and one byte below its state. Run again, the step and the steps after it give
// the numbers of an undisturbed run. And each step killed after its save and run again on its new
// state gives the numbers of one run.

#include "disturbed_runs.hpp"

namespace torvex::testing {
namespace {

class DisturbedStep : public ::testing::TestWithParam<DisturbedCase> {};

TEST_P(DisturbedStep, RunAgainGivesTheNumbersOfAnUndisturbedRun) {
  StartingJobs jobs;
  const auto& [step, disturbance] = GetParam();
  expect_undisturbed_numbers(jobs, step, disturbance, 2);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DisturbedStep, ::testing::ValuesIn(every_disturbed_step()),
                         disturbed_case_name);

class StepRunAgain : public ::testing::TestWithParam<Step> {};

TEST_P(StepRunAgain, AfterItsSaveGivesTheNumbersOfOneRun) {
  StartingJobs jobs;
  expect_one_run_after_a_rerun(jobs, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StepRunAgain, ::testing::ValuesIn(steps_run_once()), step_name);

}  // namespace
}  // namespace torvex::testing
