/*
 * Wraps a program's work in common opening and closing steps around a restored job state. The
 * constructor reads and checks the state before the memory manager and work files are set up from
 * its settings. While the work runs, the clock adds to totals_ through a pointer, and close()
 * copies those times back before saving.
 */
#include "programs/program_skeleton.hpp"

#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/job_state_file.hpp"
#include "storage/job_state_rules.hpp"
#include "storage/nxn_file.hpp"
#include "storage/run_flags.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

MemorySettings memory_settings(const JobState& job) {
  MemorySettings settings;
  settings.memory_print_level = job.print_levels[PrintLevel::memory];
  settings.log_progress = job.print_levels[PrintLevel::progress];
  settings.fill_flag = job.int_options[IntOption::fill_flag];
  settings.sentry_flag = job.int_options[IntOption::sentry_flag];
  return settings;
}

}  // namespace

// The timer starts in the initialiser list, ahead of READIT, so restoring the job counts towards
// the program time.
ProgramFrame::ProgramFrame(const ProgramRow& row)
    : row_(row), program_timer_(TIME1()), job_(make_job_state()), previous_clock_(clock_settings()) {
  end_.nextup_argument = row.nextup_argument;
  READIT(*job_);
  check_job_state(*job_);
  totals_ = {job_->timing_totals.time_1, job_->timing_totals.time_2};
  clock_settings() = {job_->print_levels[PrintLevel::timing], &totals_};

  out().list("  ");
  out().list(row.start_line);
  forget_memory_strips();
  MEMINIT(memory_settings(*job_));
  INITIO(work_file_sizes(*job_));
  check_strip_store(*job_);
  check_nxn_file(*job_);
}

// Takes the clock off totals_, which dies with the frame. It does not call close(), so leaving
// early saves nothing.
ProgramFrame::~ProgramFrame() {
  clock_settings() = previous_clock_;
}

void ProgramFrame::close() {
  JobState& job = *job_;
  if (job.print_levels[PrintLevel::memory] >= 2) MEMINFO(1);
  TIME2(program_timer_, row_.timer_label);
  TTIME(program_timer_, row_.timer_label);
  job.timing_totals.time_1 = totals_.user;
  job.timing_totals.time_2 = totals_.user_sys;

  NEXTUP(job, end_.nextup_argument);
  // The check stands between the last changes to the state and the write, so it sees the values
  // that SAVEIT stores.
  check_job_state_finite(job);
  SAVEIT(job);

  out().list(row_.end_line);
  for (int i = 0; i < row_.blank_lines_after_end; ++i) out().list("  ");
  if (job.print_levels[PrintLevel::progress] != 0) {
    job_log().write_line(row_.log_line);
    for (const std::string& line : end_.extra_log_lines) job_log().write_line(line);
  }
}

}  // namespace torvex
