#pragma once

#include <string_view>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

/// One formatted write of a restart-file routine with an error branch: a failed write ends the run
/// with " Error writing to unit", the unit and " in subr " followed by the routine's name.
template <class... T>
void write_or_stop(int unit_number, std::string_view routine, std::string_view edit, const T&... items) {
  if (!unit(unit_number).try_format(edit, items...).ok()) WRERROR(unit_number, routine);
}

}  // namespace torvex
