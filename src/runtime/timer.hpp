#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace torvex {

/// A pair of CPU-second readings, printed as "user" and "user+sys" (both hold user plus kernel
/// time of the process).
struct TimePair {
  double user = 0;
  double user_sys = 0;
};

/// What the clock needs of the job: the timing print level (print_levels(6)) and the job's
/// accumulated totals, which TTIME grows and the abort summary prints.
struct ClockSettings {
  int timing_print_level = 0;
  TimePair* totals = nullptr;
};

/// The process-wide clock settings; the program skeleton points them at the restored job. Until
/// then `totals` points at a process-wide pair.
ClockSettings& clock_settings();
/// The totals the settings point at (the process-wide pair when they point nowhere).
TimePair& timing_totals();

/// User plus kernel CPU time of the process, in seconds.
double cpu_seconds();
/// Whole seconds of wall time since the process was started.
std::int64_t wall_seconds_since_process_start();

/// Both members of the pair set to the clock.
TimePair TIME1();
/// Turns a TIME1 reading into the seconds elapsed since; prints them at timing level 3 or more:
/// "  cpu seconds-  <label>  user:<F10.3>   user+sys:<F10.3>".
void TIME2(TimePair& pair, std::string_view label);
/// Prints an elapsed pair as TIME2 does, without reading the clock.
void TIME3(const TimePair& pair, std::string_view label);
/// TIME2 without the line.
void TIME4(TimePair& pair);
/// Adds an elapsed pair to the job's totals and prints them at timing level 2 or more.
void TTIME(const TimePair& pair, std::string_view label);
void pause_five_seconds();

/// Times one step: TIME1 on construction, TIME2 with the 10-character label at scope end. A step
/// left by a fatal error prints nothing: the exit report is the last thing written.
class StepTimer {
 public:
  explicit StepTimer(std::string_view label) : label_(label), pair_(TIME1()) {}
  // A failed write of the line ends the process from here.
  ~StepTimer() noexcept(false) {
    if (std::uncaught_exceptions() == 0) TIME2(pair_, label_);
  }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  std::string_view label_;
  TimePair pair_;
};

}  // namespace torvex
