#pragma once

#include <span>

#include "numerics/matrix_view.hpp"

// The Coulomb kernels of one shell pair over a grid block. A is the pair-column array: the
// potential integrals of the pair's functions at the points, one column per function pair
// (column i + mi j for function i of the first shell and j of the second); c holds one value per
// function pair in the same order. The drivers split the columns into chunks of 8, 4, 2 and 1, so
// that one pass over the points serves several pairs.
namespace torvex {

/// out(g) += sum_k c(k) A(g, k): the potential of a pair density at the points.
void JOPXX(std::span<double> out, ConstMatrixView a, std::span<const double> c);
/// c(k) = sum_g v(g) A(g, k): a per-point vector projected onto the function pairs (c cleared first).
void JDFXX(std::span<double> c, std::span<const double> v, ConstMatrixView a);

/// The chunks of JOPXX: out(g) += sum_m c(m) A(g, m) over the 8, 4, 2 or 1 columns of `a` given.
void JOP8(std::span<double> out, ConstMatrixView a, std::span<const double> c);
void JOP4(std::span<double> out, ConstMatrixView a, std::span<const double> c);
void JOP2(std::span<double> out, ConstMatrixView a, std::span<const double> c);
void JOP1(std::span<double> out, ConstMatrixView a, std::span<const double> c);
/// The chunks of JDFXX: c(m) += sum_g v(g) A(g, m) over the 8, 4, 2 or 1 columns of `a` given.
void JDF8(std::span<double> c, std::span<const double> v, ConstMatrixView a);
void JDF4(std::span<double> c, std::span<const double> v, ConstMatrixView a);
void JDF2(std::span<double> c, std::span<const double> v, ConstMatrixView a);
void JDF1(std::span<double> c, std::span<const double> v, ConstMatrixView a);

}  // namespace torvex
