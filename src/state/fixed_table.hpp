#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace torvex {

/// A stored count or 1-based index as the size type the tables take (the file's words are 4-byte).
constexpr std::size_t to_size(int i) {
  return static_cast<std::size_t>(i);
}
/// The words of an n x n matrix.
constexpr std::size_t square_size(int n) {
  return to_size(n) * to_size(n);
}

/// A stored table as the job state file holds it: 1-based, column-major (first index fastest),
/// with fixed dimensions. Only the job state and its readers and writers index these; integral
/// code reaches them through 0-based views.
template <class T, std::size_t Rows, std::size_t Columns = 1>
struct FixedTable {
  static constexpr std::size_t rows = Rows;
  static constexpr std::size_t columns = Columns;
  static constexpr std::size_t size = Rows * Columns;

  std::array<T, Rows * Columns> values{};

  /// Element i (1-based) of a one-column table.
  T& operator()(std::size_t i) { return values.at(i - 1); }
  const T& operator()(std::size_t i) const { return values.at(i - 1); }
  /// Element (i, j), both 1-based.
  T& operator()(std::size_t i, std::size_t j) { return values.at((i - 1) + (j - 1) * Rows); }
  const T& operator()(std::size_t i, std::size_t j) const { return values.at((i - 1) + (j - 1) * Rows); }

  /// Column j (1-based) as contiguous storage.
  T* column(std::size_t j) { return values.data() + (j - 1) * Rows; }
  const T* column(std::size_t j) const { return values.data() + (j - 1) * Rows; }
};

/// A text of fixed width as the job state file holds it: blank-padded on the right, no terminator.
template <std::size_t Width>
struct FixedText {
  static constexpr std::size_t width = Width;

  std::array<char, Width> chars = blanks();

  /// Stores `text`, cut to the width or padded with blanks.
  void assign(std::string_view text) {
    chars = blanks();
    std::copy_n(text.begin(), std::min(text.size(), Width), chars.begin());
  }
  /// The whole text, trailing blanks included.
  std::string_view view() const { return {chars.data(), Width}; }
  /// The text without its trailing blanks.
  std::string_view trimmed() const {
    std::string_view text = view();
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool operator==(const FixedText&) const = default;

 private:
  static constexpr std::array<char, Width> blanks() {
    std::array<char, Width> text{};
    text.fill(' ');
    return text;
  }
};

}  // namespace torvex
