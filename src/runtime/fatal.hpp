#pragma once

#include <string_view>

#include "records/units.hpp"
#include "runtime/output.hpp"

namespace torvex {

// The one path of every fatal error: GIVEUP (the notice, it returns), the message lines on the
// output, SPLAT (banner, CPU summary, exit report, status 1). SPLAT throws ProcessExit, which the
// process entry turns into the exit status.

void GIVEUP();
[[noreturn]] void SPLAT();
void SPLATIME();
[[noreturn]] void exit_with_report(int code);
[[noreturn]] void DIE(std::string_view message);

/// GIVEUP, the items as one list-directed line on the output, SPLAT.
template <class... T>
[[noreturn]] void fatal(const T&... items) {
  GIVEUP();
  out().list(items...);
  SPLAT();
}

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

}  // namespace torvex
