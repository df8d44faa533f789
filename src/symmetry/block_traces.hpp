#pragma once

#include "numerics/matrix_view.hpp"

namespace torvex {

// The block traces of the folding and checking routines.

/// The rows of an atom-pair block one after another, five values a line (5F13.8).
void print_block(ConstMatrixView block);

/// The sum of the squares of the block's elements.
double sum_of_squares(ConstMatrixView block);

}  // namespace torvex
