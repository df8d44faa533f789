#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/output.hpp"

namespace torvex {

// The one path of every fatal error: GIVEUP (the notice, it returns), the message lines on the
// output, SPLAT (banner, CPU summary, exit report, status 1). SPLAT throws ProcessExit, which the
// process entry turns into the exit status; nothing is printed once it is thrown.

/// The fatal-error notice: four lines on the output, one on the log.
void GIVEUP();
/// The abort banner, the CPU summary and the exit report; ends the process with status 1.
[[noreturn]] void SPLAT();
/// "Total cpu seconds" with the job's accumulated totals, then a blank line.
void SPLATIME();
/// The exit report on unit 6 (reason of `code` when it is 0..101, wall and CPU time since the
/// process started), then the end of the process with `code` as its status.
[[noreturn]] void exit_with_report(int code);
/// GIVEUP, `message` as one (1X,A) line, SPLAT.
[[noreturn]] void DIE(std::string_view message);

/// GIVEUP, the items as one list-directed line on the output, SPLAT.
template <class... T>
[[noreturn]] void fatal(const T&... items) {
  GIVEUP();
  out().list(items...);
  SPLAT();
}

// Error stops (GIVEUP, the line, SPLAT) and, with a 2, the forms that also print the status the
// record-file layer returned; the FAIL2 forms only report and return. File and routine names are
// printed without their trailing blanks.
[[noreturn]] void OPERROR(std::string_view file, std::string_view routine);
[[noreturn]] void RDERROR(int unit_number, std::string_view routine);
[[noreturn]] void WRERROR(int unit_number, std::string_view routine);
[[noreturn]] void OPERROR2(std::string_view file, std::string_view routine, int iostat);
[[noreturn]] void CLERROR2(int unit_number, std::string_view routine, int iostat);
[[noreturn]] void RDERROR2(int unit_number, std::string_view routine, int iostat);
[[noreturn]] void WRERROR2(int unit_number, std::string_view routine, int iostat);
void OPFAIL2(std::string_view file, std::string_view routine, int iostat);
void CLFAIL2(int unit_number, std::string_view routine, int iostat);
void RDFAIL2(int unit_number, std::string_view routine, int iostat);
void WRFAIL2(int unit_number, std::string_view routine, int iostat);

/// The reason text of exit code `code` (0..101); empty outside the table.
std::string_view exit_reason(int code);
/// One time line of the exit report, e.g. " Wall Time: 025:03:07": hours in at least three
/// digits, never reduced modulo 24.
std::string elapsed_time_line(std::string_view label, std::int64_t seconds);

}  // namespace torvex
