#pragma once

#include <array>
#include <cstddef>

namespace torvex {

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

}  // namespace torvex
