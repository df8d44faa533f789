#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/timer.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// One program of an executable as its table row gives it: the `nextex` key (compared on its own
/// length), the lines printed around the work, the label of the program timer, the blank lines
/// after the end line, the value handed to NEXTUP and the line written to the log.
struct ProgramRow {
  std::string_view key;
  std::string_view start_line;   // e.g. " start of program onee"
  std::string_view end_line;     // e.g. " end of program onee"
  std::string_view timer_label;  // 10 characters
  int blank_lines_after_end = 1;
  int nextup_argument = 0;    // the work may replace it (ProgramEnd)
  std::string_view log_line;  // written when print_levels[PrintLevel::progress] is not 0
};

/// What a program's work tells the closing steps: the value for NEXTUP (starting as the row's)
/// and lines that follow the row's log line.
struct ProgramEnd {
  int nextup_argument = 0;
  std::vector<std::string> extra_log_lines;
};

/// The frame every program runs in. Construction: program timer, restore of the job state, the
/// start line, a fresh memory manager, the work files. close(): memory statistics (print level 5
/// at 2 or more), the program time, NEXTUP, the save of the job state, the end line and the log
/// line. A fatal error in the work never reaches close(): the run flags and the job state file
/// keep what the previous program wrote. The job state lives on the heap for the whole program.
class ProgramFrame {
 public:
  explicit ProgramFrame(const ProgramRow& row);
  ~ProgramFrame();
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  JobState& job() { return *job_; }
  ProgramEnd& end() { return end_; }
  void close();

 private:
  const ProgramRow& row_;
  TimePair program_timer_;
  std::unique_ptr<JobState> job_;
  ProgramEnd end_;
  // The job's accumulated times while the program runs; the clock adds to them and the abort
  // summary prints them. Copied back into the job state before NEXTUP and SAVEIT.
  TimePair totals_;
  ClockSettings previous_clock_;
};

/// Runs one program: the frame's opening steps, `work` with the restored job (and, if it takes
/// one, the ProgramEnd), the closing steps.
template <class Work>
void run_program(const ProgramRow& row, Work&& work) {
  ProgramFrame frame(row);
  if constexpr (std::is_invocable_v<Work&, JobState&, ProgramEnd&>)
    work(frame.job(), frame.end());
  else
    work(frame.job());
  frame.close();
}

}  // namespace torvex
