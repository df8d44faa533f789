/*
 * Keeps the process-wide unit numbers and gathers the text of the exit report into lines for unit
 * 6. The one line buffer is shared by all callers, so text left without a newline ends up in front
 * of the next line written.
 */
#include "runtime/output.hpp"

#include <array>
#include <cstddef>

namespace torvex {

StandardUnits& standard_units() {
  static StandardUnits units;
  return units;
}

void SETIONUM() {
  standard_units() = StandardUnits{};
}

void FORTIO(std::string_view text) {
  unit(6).write_line(text);
}

namespace {

struct LineBuffer {
  static constexpr std::size_t capacity = 1024;
  std::array<char, capacity> characters{};
  std::size_t count = 0;

  void emit() {
    FORTIO(std::string_view(characters.data(), count));
    count = 0;
  }
};

LineBuffer& line_buffer() {
  static LineBuffer buffer;
  return buffer;
}

}  // namespace

void buffer_output_line(std::string_view text) {
  LineBuffer& buffer = line_buffer();
  for (char c : text) {
    if (c == '\0') break;
    if (c == '\n') {
      buffer.emit();
      continue;
    }
    buffer.characters[buffer.count++] = c;
    // Emitting as soon as the buffer fills keeps `count` below 1024, so the next store stays
    // inside the array.
    if (buffer.count == LineBuffer::capacity) buffer.emit();
  }
}

void write_line(std::string_view text) {
  if (!text.empty()) buffer_output_line(text);
  if (text.empty() || text.back() != '\n') buffer_output_line("\n");
}

}  // namespace torvex
