#include "numerics/matrix_view.hpp"

#include "runtime/fatal.hpp"

namespace torvex {

void matrix_index_failure(std::size_t row, std::size_t column, std::size_t rows, std::size_t columns) {
  fatal(" matrix index out of range: (", row, ",", column, ") in a matrix of", rows, " x", columns);
}

}  // namespace torvex
