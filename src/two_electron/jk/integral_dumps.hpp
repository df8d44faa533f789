#pragma once

#include <span>

#include "two_electron/jk/quartet_batch.hpp"

namespace torvex {

// Small routines on a finished integral batch: the GVB weighting of the one-centre class and the
// dumps to unit 18. The function numbers they use put a d shell's components in the job's order
// (the integrals' xx, xy, xz, yy, yz, zz are the job's functions 1, 4, 5, 2, 6, 3); the components of
// other shells, f included, are taken as they stand.

/// Unit of the integral dumps.
inline constexpr int integral_dump_unit = 18;

/// I(n, b, a, d, c) *= W(f_i) W(f_j) W(f_k) W(f_l), in that order, for the weights W per function.
void DOMGVB(const QuartetShape& shape, const std::array<std::span<const std::int32_t>, 4>& first,
            std::span<double> integrals, std::span<const double> weights);

/// One line "(4I5,2X,E22.14)" on unit 18 for each integral of magnitude above 1.0: the four
/// function numbers (1-based, d remapped) and the integral.
void DMPINT(const IntegralBatch& batch);

/// The same line for every integral, the function numbers first + component, unmapped; the shell
/// sizes from the two pair types.
void DMPBTCH(const IntegralBatch& batch);

}  // namespace torvex
