/*
 * Prints the offending row and column as received, with the matrix's dimensions, and does not
 * return.
 */
#include "numerics/matrix_view.hpp"

#include "runtime/fatal.hpp"

namespace torvex {

void matrix_index_failure(std::size_t row, std::size_t column, std::size_t rows, std::size_t columns) {
  GIVEUP();
  out().format("(1X,A,2I10,A,2I10)", "matrix index", row, column, " outside a matrix of", rows, columns);
  SPLAT();
}

}  // namespace torvex
