#pragma once

#include <cstddef>

#include "numerics/matrix_view.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

/// The copy of the orbitals that the GVB driver (JKCALLGVB) works from, "evslscf ": the first
/// `nbf` rows of every column of C, nbf x norb reals, column-major, as strip 6 holds them.
WorkArray<double> orbital_copies(ConstMatrixView C, std::size_t nbf);

}  // namespace torvex
