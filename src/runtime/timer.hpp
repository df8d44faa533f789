#pragma once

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

/// The process-wide clock settings; the program skeleton points them at the restored job.
ClockSettings& clock_settings();

double cpu_seconds();
TimePair TIME1();
void TIME2(TimePair& pair, std::string_view label);
void TIME3(const TimePair& pair, std::string_view label);
void TIME4(TimePair& pair);
void TTIME(const TimePair& pair, std::string_view label);
void pause_five_seconds();

/// Times one step: TIME1 on construction, TIME2 with the 10-character label at scope end.
class StepTimer {
 public:
  explicit StepTimer(std::string_view label) : label_(label), pair_(TIME1()) {}
  ~StepTimer() { TIME2(pair_, label_); }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  std::string_view label_;
  TimePair pair_;
};

}  // namespace torvex
