#pragma once

#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

// Whole vectors as records of an unformatted sequential unit: one record holds exactly the n
// values, 8-byte reals or 4-byte integers, with no header. A matrix goes one record per column,
// rows 1..n of each of its m columns (the view's rows, columns and leading dimension).

using IntMatrixView = BasicMatrixView<std::int32_t>;
using ConstIntMatrixView = BasicMatrixView<const std::int32_t>;

/// One record of the reals of `values`; empty does nothing. A failure ends the run through DIE with
/// "Error reading from unit NNN in subr rdvec" (resp. "Error writing to unitNNN in subr wrvec").
void RDVEC(int unit_number, std::span<double> values);
void WRVEC(int unit_number, std::span<const double> values);
/// The same for integers, without an error branch: the record-file layer reports a failure.
void RDIVEC(int unit_number, std::span<std::int32_t> values);
void WRIVEC(int unit_number, std::span<const std::int32_t> values);

/// One record per column of `matrix`; no record at all when it has no rows or no columns.
void RDVEC2(int unit_number, MatrixView matrix);
void WRVEC2(int unit_number, ConstMatrixView matrix);
void RDIVEC2(int unit_number, IntMatrixView matrix);
void WRIVEC2(int unit_number, ConstIntMatrixView matrix);

}  // namespace torvex
