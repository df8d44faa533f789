/*
 * Contracts a pair-column array of integrals over one shell of the pair and writes the other
 * shell's per-point block. Public routines differ only in the shell written, in storing or adding,
 * in a factor, and in whether the operand varies by point or is constant over the points.
 * Per-point operands go through exchange_per_point and constant coefficients through exchange.
 * Both choose an unrolled loop by the size of the contracted shell, which comes from the operand.
 */
#include "grid_kernels/exchange_kernels.hpp"

#include "grid_kernels/point_loops.hpp"

namespace torvex {

using grid::ConstantOperand;
using grid::PointOperand;
using grid::Update;
using grid::WrittenShell;

namespace {

// The contraction with its loop over the contracted shell unrolled for s, p, sp, d and f shells.
template <WrittenShell written, Update update, bool scaled, class Operand>
void exchange(MatrixView out, const Operand& x, ConstMatrixView a, double f = 1.0) {
  // Unlike the density pair kernels, no size is fatal here: 2 or 5 simply runs the general loop.
  grid::with_size<1, 3, 4, 6, 10>(x.count(), [&](auto size) {
    grid::contract_pair_columns<written, update, scaled, Operand, size()>(out, x, a, f);
  });
}

// The contraction with per-point operands: the point loop outermost and the operands in
// registers for the unrolled sizes, the general loops for the others.
template <WrittenShell written, Update update>
void exchange_per_point(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  grid::with_size<1, 3, 4, 6, 10>(x.columns(), [&](auto size) {
    // The per-point kernel is built for a fixed size only. if constexpr keeps it from being
    // instantiated for any_size, where the general kernel takes the same operand wrapped as a
    // PointOperand.
    if constexpr (size() != grid::any_size)
      grid::contract_pair_columns_per_point<written, update, size()>(out, x, a);
    else
      grid::contract_pair_columns<written, update, false, PointOperand>(out, PointOperand{x}, a);
  });
}

// Names the shell written, not the one summed over. With mi = 3, writing function 1 of the first
// shell reads columns 1, 4, 7 and so on, while writing function 2 of the second reads columns 6, 7
// and 8.
constexpr WrittenShell first = WrittenShell::first, second = WrittenShell::second;

}  // namespace

void KOPI(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  exchange_per_point<first, Update::add>(out, x, a);
}
void KOPI0(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  exchange_per_point<first, Update::store>(out, x, a);
}
void KOPJ(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  exchange_per_point<second, Update::add>(out, x, a);
}
void KOPJ0(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  exchange_per_point<second, Update::store>(out, x, a);
}

// ConstantOperand wraps the coefficients, so one x value serves a whole column of points.
void KOPILTR(MatrixView out, std::span<const double> x, ConstMatrixView a) {
  exchange<first, Update::add, false>(out, ConstantOperand{x}, a);
}
void KOPI0LTR(MatrixView out, std::span<const double> x, ConstMatrixView a) {
  exchange<first, Update::store, false>(out, ConstantOperand{x}, a);
}
void KOPJLTR(MatrixView out, std::span<const double> x, ConstMatrixView a) {
  exchange<second, Update::add, false>(out, ConstantOperand{x}, a);
}
void KOPJ0LTR(MatrixView out, std::span<const double> x, ConstMatrixView a) {
  exchange<second, Update::store, false>(out, ConstantOperand{x}, a);
}
// The factor takes effect through the `true` template argument; the forms without F leave f at its
// default of 1.
void KOPILTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f) {
  exchange<first, Update::add, true>(out, ConstantOperand{x}, a, f);
}
void KOPI0LTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f) {
  exchange<first, Update::store, true>(out, ConstantOperand{x}, a, f);
}
void KOPJLTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f) {
  exchange<second, Update::add, true>(out, ConstantOperand{x}, a, f);
}
void KOPJ0LTRF(MatrixView out, std::span<const double> x, ConstMatrixView a, double f) {
  exchange<second, Update::store, true>(out, ConstantOperand{x}, a, f);
}

}  // namespace torvex
