#pragma once

#include <string_view>

#include "runtime/fatal.hpp"

namespace torvex {

/// GIVEUP, each text as its own list-directed line on the output, SPLAT.
template <class... Lines>
[[noreturn]] void fatal_lines(const Lines&... lines) {
  GIVEUP();
  (out().list(std::string_view(lines)), ...);
  SPLAT();
}

}  // namespace torvex
