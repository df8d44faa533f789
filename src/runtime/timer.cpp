/*
 * Measures CPU and wall time and prints step times and job totals on the output unit. A step
 * starts with a reading from TIME1; TIME2 or TIME4 turns that pair into elapsed seconds in place,
 * and the result can then go to TIME3 for printing or to TTIME for adding to the totals. The print
 * level and the place of the totals are looked up in the shared clock settings at each call, so a
 * change there takes effect at once.
 */
#include "runtime/timer.hpp"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/output.hpp"

namespace torvex {

namespace {

// A time taken when the program is loaded, for systems without a process start time.
const auto load_time = std::chrono::steady_clock::now();

// Labels are 10 characters; shorter ones are padded as the callers' fixed texts would be.
std::string padded_label(std::string_view label) {
  std::string text(label);
  if (text.size() < 10) text.resize(10, ' ');
  return text;
}

void print_step(const TimePair& pair, std::string_view label) {
  out().format("(1X,A,2X,A,2X,A,F10.3,3X,A,F10.3)", " cpu seconds-", padded_label(label), "user:", pair.user,
               "user+sys:", pair.user_sys);
}

// Seconds between boot and the start of this process, from field 22 of /proc/self/stat; a
// negative value when it cannot be read.
double process_start_since_boot() {
  std::ifstream file("/proc/self/stat");
  std::string stat;
  if (!std::getline(file, stat)) return -1;
  // The process name stands in parentheses and may itself hold blanks or ')', so the last ')' is
  // the one that ends it. The state field begins two characters on, past the blank.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  // After the name come the state (field 3) and so on; the start time is field 22.
  for (int index = 3; index < 22; ++index) fields >> field;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return -1;
  // The start time is counted in clock ticks: at 100 ticks per second, 12345 ticks are 123.45
  // seconds.
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  return ticks_per_second > 0 ? static_cast<double>(ticks) / static_cast<double>(ticks_per_second) : -1;
}

TimePair& process_totals() {
  static TimePair totals;
  return totals;
}

}  // namespace

ClockSettings& clock_settings() {
  static ClockSettings settings{0, &process_totals()};
  return settings;
}

TimePair& timing_totals() {
  TimePair* totals = clock_settings().totals;
  return totals != nullptr ? *totals : process_totals();
}

double cpu_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) == 0) {
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::int64_t wall_seconds_since_process_start() {
  static const double start = process_start_since_boot();
  timespec boot{};
  if (start >= 0 && clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
    const double since_boot = static_cast<double>(boot.tv_sec) + 1e-9 * static_cast<double>(boot.tv_nsec);
    if (since_boot >= start) return static_cast<std::int64_t>(since_boot - start);
  }
  // Reached when the start time cannot be read or lies after the clock reading; the seconds then
  // count from the loading of the program.
  const auto elapsed = std::chrono::steady_clock::now() - load_time;
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

TimePair TIME1() {
  const double now = cpu_seconds();
  return {now, now};
}

void TIME4(TimePair& pair) {
  // The pair must hold readings, which are replaced: 12.5 at the start and 15.0 now leave 2.5. A
  // second call on the same pair would subtract an elapsed time from the clock.
  const double now = cpu_seconds();
  pair.user = now - pair.user;
  pair.user_sys = now - pair.user_sys;
}

void TIME2(TimePair& pair, std::string_view label) {
  TIME4(pair);
  if (clock_settings().timing_print_level >= 3) print_step(pair, label);
}

void TIME3(const TimePair& pair, std::string_view label) {
  if (clock_settings().timing_print_level >= 3) print_step(pair, label);
}

void TTIME(const TimePair& pair, std::string_view label) {
  // The totals grow at every print level; only the line depends on it.
  TimePair& totals = timing_totals();
  totals.user += pair.user;
  totals.user_sys += pair.user_sys;
  if (clock_settings().timing_print_level >= 2) {
    out().format("(1X,A,1X,A,2X,A,F10.3,3X,A,F10.3)", " cpu seconds total thru", padded_label(label),
                 "user:", totals.user, "user+sys:", totals.user_sys);
  }
}

void pause_five_seconds() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
}

}  // namespace torvex
