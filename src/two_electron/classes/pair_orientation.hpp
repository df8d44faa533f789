#pragma once

// Two small steps of the exchange-type builders over whole batches: bringing a shell pair into
// pair-type order (larger l first) with its vectors, and replicating a vector over columns.

#include <array>
#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// Which of the two shells of a pair comes first in pair-type order, and the pair type.
struct PairOrder {
  int pair_type = 0;
  std::array<int, 2> positions{0, 1};  // 0-based positions of the larger and the smaller shell
  bool swapped() const { return positions[0] == 1; }
};

/// Puts the pair of shells of angular momenta l in pair-type order (ORDERLL). `swapped` is the
/// caller's state: whether the vectors V (n x 3, the second shell's atom minus the first's) now
/// describe the pair in the swapped order; V is negated whenever that changes. Equal momenta count
/// as ordered.
PairOrder ORDERLL(std::array<int, 2> shell_l, bool& swapped, MatrixView vectors);

/// D(i, c, k) = R(i, k) for every column c of D (n x m x 3) and quartet i (DUPDMC).
void DUPDMC(ConstMatrixView vectors, std::size_t columns, std::span<double> replicated);

}  // namespace torvex
