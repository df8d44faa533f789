#pragma once

#include <functional>
#include <span>
#include <string>

#include "records/format_item.hpp"
#include "records/units.hpp"

namespace torvex::list {

// List-directed layout: a line starts with one blank; texts print as they stand, integers
// right-justified in 12 columns (I12), reals as 1PE25.16E3 (17 significant digits, enough to read
// back the same double), logicals as " T" or " F". A line that would pass 80 columns is ended
// before the next item.

/// Appends the field of one item.
void put_item(std::string& field, const FormatItem& item);

/// Reads values into the targets from as many lines as it takes: values are separated by blanks
/// or commas, a slash ends the statement (the remaining targets keep their values), two commas
/// in a row leave a target as it is, r*value repeats a value and r* skips r targets. Texts may
/// be quoted with ' or " (a doubled quote stands for one). What a line holds after the last
/// value is dropped. `next_line` yields the lines of the unit.
IoStatus read_items(std::span<const ReadTarget> targets,
                    const std::function<IoStatus(std::string&)>& next_line);

}  // namespace torvex::list
