/*
 * Prints a matrix block by rows and sums its squared elements, reaching the data only through the
 * view's (i, k) access.
 */
#include "symmetry/block_traces.hpp"

#include <vector>

#include "runtime/output.hpp"

namespace torvex {

void print_block(ConstMatrixView block) {
  std::vector<double> row;
  for (std::size_t i = 0; i < block.rows(); ++i) {
    row.clear();
    for (std::size_t k = 0; k < block.columns(); ++k) row.push_back(block(i, k));
    // One format call per row: seven values fill a line of five and a line of two.
    out().format("(5F13.8)", row);
  }
}

double sum_of_squares(ConstMatrixView block) {
  double s = 0;
  for (std::size_t k = 0; k < block.columns(); ++k)
    for (std::size_t i = 0; i < block.rows(); ++i) s += block(i, k) * block(i, k);
  return s;
}

}  // namespace torvex
