/*
 * Turns pair vectors to match the shell order and copies vectors over columns; the caller keeps
 * the swap flag between ORDERLL calls.
 */
#include "two_electron/classes/pair_orientation.hpp"

#include "numerics/blas.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

/// V = -V, a scaled pass over each column.
void negate(MatrixView v) {
  for (std::size_t c = 0; c < v.columns(); ++c)
    SSCAL(static_cast<int>(v.rows()), -1.0, v.column(c).data(), 1);
}

}  // namespace

PairOrder ORDERLL(std::array<int, 2> shell_l, bool& swapped, MatrixView vectors) {
  const bool swap = shell_l[0] < shell_l[1];
  // Testing for a change keeps repeated calls from undoing the sign: momenta (0, 1) with the flag
  // false negate V once, and a second call leaves it alone.
  if (swap != swapped) negate(vectors);
  swapped = swap;
  PairOrder order;
  order.positions = swap ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1};
  order.pair_type = pair_type_of(shell_l[order.positions[0]], shell_l[order.positions[1]]);
  return order;
}

void DUPDMC(ConstMatrixView vectors, std::size_t columns, std::span<double> replicated) {
  const std::size_t n = vectors.rows();
  // With n = 2 and three columns, element (1, 2, 1) lands at 1 + 2 * (2 + 3) = 11.
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t i = 0; i < n; ++i) replicated[i + n * (c + columns * k)] = vectors(i, k);
}

}  // namespace torvex
