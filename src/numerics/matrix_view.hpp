#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>

namespace torvex {

#ifdef TORVEX_CHECKED
inline constexpr bool bounds_checked = true;
#else
inline constexpr bool bounds_checked = false;
#endif

[[noreturn]] void matrix_index_failure(std::size_t row, std::size_t column, std::size_t rows,
                                       std::size_t columns);

/// A column-major matrix over borrowed storage: element (i, j), 0-based, is data[i + j * ld].
/// Indices are checked in the checked build.
template <class T>
class BasicMatrixView {
 public:
  BasicMatrixView() = default;
  BasicMatrixView(T* data, std::size_t rows, std::size_t columns, std::size_t leading_dimension)
      : data_(data), rows_(rows), columns_(columns), ld_(leading_dimension) {}
  BasicMatrixView(T* data, std::size_t rows, std::size_t columns)
      : BasicMatrixView(data, rows, columns, rows) {}
  template <class U>
  BasicMatrixView(const BasicMatrixView<U>& other)
      : data_(other.data()), rows_(other.rows()), columns_(other.columns()), ld_(other.leading_dimension()) {}

  T& operator()(std::size_t i, std::size_t j) const {
    if constexpr (bounds_checked) {
      if (i >= rows_ || j >= columns_) matrix_index_failure(i, j, rows_, columns_);
    }
    return data_[i + j * ld_];
  }
  std::span<T> column(std::size_t j) const {
    if constexpr (bounds_checked) {
      if (j >= columns_) matrix_index_failure(0, j, rows_, columns_);
    }
    return {data_ + j * ld_, rows_};
  }
  /// The block of `rows` x `columns` elements whose first element is (i, j).
  BasicMatrixView block(std::size_t i, std::size_t j, std::size_t rows, std::size_t columns) const {
    if constexpr (bounds_checked) {
      if (i + rows > rows_ || j + columns > columns_)
        matrix_index_failure(i + rows, j + columns, rows_, columns_);
    }
    return {data_ + i + j * ld_, rows, columns, ld_};
  }

  T* data() const { return data_; }
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  std::size_t leading_dimension() const { return ld_; }

 private:
  T* data_ = nullptr;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::size_t ld_ = 0;
};

using MatrixView = BasicMatrixView<double>;
using ConstMatrixView = BasicMatrixView<const double>;

/// The leading dimension as BLAS and LAPACK take it: at least 1, also for an empty matrix.
inline int leading(ConstMatrixView a) {
  return std::max(1, static_cast<int>(a.leading_dimension()));
}

/// Sets every stored element of the columns to 0, the rows below the view's own included.
inline void zero(MatrixView a) {
  std::fill_n(a.data(), a.leading_dimension() * a.columns(), 0.0);
}

}  // namespace torvex
