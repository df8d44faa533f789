/*
 * Formats single output items in list-directed layout and reads such input back into typed
 * targets. Reading scans the current line and asks the callback for another whenever the line runs
 * out while targets remain. Each step finds a skipped target, the ending slash or a value with an
 * optional repeat count; conversion to the target's type comes last. The first error ends the
 * read, and targets filled before it keep their new values.
 */
#include "records/list_directed.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "records/number_edit.hpp"

namespace torvex::list {

namespace {

constexpr int kBadData = 5005;

// The slash is included, so an unquoted a/b yields just a, and the slash then ends the read.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/';
}

IoStatus assign(const ReadTarget& target, const std::string& value, bool quoted) {
  const auto& slot = target.target();
  if (auto* text = std::get_if<std::string*>(&slot)) {
    **text = value;
    return {};
  }
  // Text targets have returned by now, as they accept quoted and bare values alike; only numbers
  // refuse quotes.
  if (quoted) return IoStatus{kBadData, "a quoted text where a number is read: '" + value + "'"};
  if (auto* real = std::get_if<double*>(&slot)) {
    auto parsed = edit::parse_real(value, 0);
    if (!parsed) return IoStatus{kBadData, "bad real \"" + value + "\""};
    **real = *parsed;
    return {};
  }
  auto parsed = edit::parse_integer(value);
  if (!parsed) return IoStatus{kBadData, "bad integer \"" + value + "\""};
  if (auto* i32 = std::get_if<std::int32_t*>(&slot)) {
    // Integers are parsed in 64 bits first, so 3000000000 is a good integer but is refused for a
    // 32-bit target.
    if (*parsed < INT32_MIN || *parsed > INT32_MAX)
      return IoStatus{kBadData, "integer out of range \"" + value + "\""};
    **i32 = static_cast<std::int32_t>(*parsed);
  } else if (auto* i64 = std::get_if<std::int64_t*>(&slot)) {
    **i64 = *parsed;
  }
  return {};
}

}  // namespace

void put_item(std::string& field, const FormatItem& item) {
  const auto& value = item.value();
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    // A number of more than 12 characters, sign included, comes out as 12 asterisks.
    edit::put_integer(field, *number, 12, 0, false);
  } else if (const auto* real = std::get_if<double>(&value)) {
    // 0.5 becomes 5.0000000000000000E-001, which is 23 characters behind two blanks.
    edit::put_exponent(field, *real, 25, 16, 3, 1, 'E');
  } else if (const auto* text = std::get_if<std::string_view>(&value)) {
    field.append(*text);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    edit::put_logical(field, *flag, 2);
  }
}

namespace {

// The quoted text that starts at line[pos] (its quote doubled inside stands for itself); pos moves
// past the closing quote. Nothing when the line ends first.
std::optional<std::string> quoted_text(const std::string& line, std::size_t& pos) {
  const char quote = line[pos++];
  std::string value;
  while (pos < line.size()) {
    if (line[pos] != quote) {
      value += line[pos++];
    } else if (pos + 1 < line.size() && line[pos + 1] == quote) {
      value += quote;
      pos += 2;
    } else {
      ++pos;
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

IoStatus read_items(std::span<const ReadTarget> targets,
                    const std::function<IoStatus(std::string&)>& next_line) {
  std::string line;
  std::size_t pos = 0;
  bool have_line = false;
  std::size_t t = 0;
  while (t < targets.size()) {
    // This also passes over empty and blank lines. With no targets at all, no line is asked for.
    if (!have_line || pos >= line.size()) {
      IoStatus status = next_line(line);
      if (!status.ok()) return status;
      pos = 0;
      have_line = true;
      continue;
    }
    const char c = line[pos];
    if (c == ' ' || c == '\t') {
      ++pos;
      continue;
    }
    // The comma that follows a value is consumed at the end of the loop, so in 1,,3 only the
    // second comma gets here and skips the second target.
    if (c == ',') {  // a null value: the target keeps its value
      ++pos;
      ++t;
      continue;
    }
    if (c == '/') return {};

    // An optional repeat count r*.
    std::size_t repeat = 1;
    std::size_t digits_end = pos;
    while (digits_end < line.size() && line[digits_end] >= '0' && line[digits_end] <= '9') ++digits_end;
    // Digits without a star stay unread and become the value itself: 12 is one value, 3*12 is
    // three.
    if (digits_end > pos && digits_end < line.size() && line[digits_end] == '*') {
      auto parsed = std::from_chars(line.data() + pos, line.data() + digits_end, repeat);
      if (parsed.ec != std::errc{} || repeat == 0)
        return IoStatus{kBadData, "a bad repeat count in \"" + line + "\""};
      pos = digits_end + 1;
    }

    // True only after r*, since separators were handled above: 2*,5 skips two targets and gives 5
    // to the third.
    bool null_value = pos >= line.size() || is_separator(line[pos]);
    bool quoted = false;
    std::string value;
    if (!null_value && (line[pos] == '\'' || line[pos] == '"')) {
      std::optional<std::string> text = quoted_text(line, pos);
      if (!text) return IoStatus{kBadData, "an unclosed quoted text in \"" + line + "\""};
      value = std::move(*text);
      quoted = true;
    } else if (!null_value) {
      const std::size_t start = pos;
      while (pos < line.size() && !is_separator(line[pos])) ++pos;
      value = line.substr(start, pos - start);
    }
    // Repeats beyond the last target are dropped: 5*1 with two targets left fills both and ends
    // the read.
    for (std::size_t r = 0; r < repeat && t < targets.size(); ++r, ++t) {
      if (null_value) continue;
      IoStatus status = assign(targets[t], value, quoted);
      if (!status.ok()) return status;
    }
    // The separator after a value: blanks and at most one comma.
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos < line.size() && line[pos] == ',') ++pos;
  }
  return {};
}

}  // namespace torvex::list
