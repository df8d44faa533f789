#pragma once

// What every fuzz target shares: a scratch folder of its own, the input written there as the file
// the reader opens, and the rule that an input ends either in a result or in the fatal path with
// status 1. Anything else (another status, an exception of another kind, a sanitizer report, a
// hang) is a fault that the fuzzer reports.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/output.hpp"

namespace torvex::fuzz {

/// Moves into a fresh folder under $TMPDIR (once) and sends the printed output and the log to
/// /dev/null, so that a long run leaves nothing behind.
void enter_scratch_folder();

/// Writes `size` bytes of `data` as the file `name` of the scratch folder.
void write_input(const char* name, const std::uint8_t* data, std::size_t size);

/// Closes every unit (what a failed report leaves open too) and resets the standard units.
void close_units_quietly();

/// Runs one reader on one input: a ProcessExit with status 1 is a clean end, any other status
/// aborts so that the fuzzer keeps the input.
template <class Reader>
void run_reader(Reader&& reader) {
  try {
    reader();
  } catch (const ProcessExit& exit) {
    if (exit.status != 1) {
      std::fprintf(stderr, "fuzz: the fatal path ended with status %d\n", exit.status);
      std::abort();
    }
  }
  close_units_quietly();
}

/// Aborts when a value that a reader returned is not a finite number.
void require_finite(double value, const char* what);

/// Aborts, naming what a reader returned that it must not.
[[noreturn]] void fail(const char* what);

}  // namespace torvex::fuzz
