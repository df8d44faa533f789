/*
 * Contracts per-point values of two shells with their density block, either down to one vector or
 * from one shell across to the other. Each public routine fixes the update, the block layout and
 * the scaling as template arguments and passes its own name for the error message. The two helpers
 * behind them take the shell sizes from the per-point operands, check them, and only then pick a
 * kernel with those sizes compiled in. A rejected size therefore stops the run before the result
 * is touched.
 */
#include "grid_kernels/density_pair_kernels.hpp"

#include <string>
#include <string_view>

#include "grid_kernels/point_loops.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

using grid::BlockLayout;
using grid::Update;

namespace {

// SPLAT has to end the run: the function is declared noreturn, and check_sizes relies on that to
// keep a bad size out of the kernels.
[[noreturn]] void bad_size(std::string_view routine, std::string_view which, std::size_t size) {
  GIVEUP();
  console().list(" bad angular momentum in " + std::string(routine) + ", " + std::string(which) + "= ",
                 static_cast<int>(size));
  SPLAT();
}

bool unrolled_size(std::size_t n) {
  return n == 1 || n == 3 || n == 4 || n == 6;
}

// Sizes above 6 take the general loops unchecked; with both at most 6 each must be s, p, sp or d.
void check_sizes(std::string_view routine, std::size_t mi, std::size_t mj) {
  // One large shell lifts the check for both: sizes 2 and 10 pass, while 2 and 3 stop on mi. A
  // size of 0 also stops when the other is at most 6. mi is tested first, so it is the one
  // reported when both are wrong.
  if (mi > 6 || mj > 6) return;
  if (!unrolled_size(mi)) bad_size(routine, "mi", mi);
  if (!unrolled_size(mj)) bad_size(routine, "mj", mj);
}

// Calls call(mi, mj) with each size fixed at compile time when it is 1, 3, 4 or 6.
template <class Call>
void with_sizes(std::size_t mi, std::size_t mj, Call call) {
  // The sizes are fixed independently, so a 10 by 3 pair still has its second loop unrolled.
  grid::with_size<1, 3, 4, 6>(mi, [&](auto fixed_mi) {
    grid::with_size<1, 3, 4, 6>(mj, [&](auto fixed_mj) { call(fixed_mi, fixed_mj); });
  });
}

template <BlockLayout layout>
void subtract_density(std::string_view routine, std::span<double> v, ConstMatrixView r,
                      ConstMatrixView density, ConstMatrixView q, double f) {
  // The sizes come from q and r, not from the density block, whose rows and columns swap in the
  // transposed layout.
  check_sizes(routine, q.columns(), r.columns());
  with_sizes(q.columns(), r.columns(),
             [&](auto mi, auto mj) { grid::subtract_pair_density<layout, mi(), mj()>(v, r, density, q, f); });
}

template <Update update, BlockLayout layout, bool scaled>
void carry(std::string_view routine, MatrixView x, ConstMatrixView y, ConstMatrixView density,
           double f = 1.0) {
  // The output's column count is taken as the size of shell j, so x must be exactly as wide as
  // that shell, even when it is only being overwritten.
  check_sizes(routine, y.columns(), x.columns());
  with_sizes(y.columns(), x.columns(), [&](auto mi, auto mj) {
    grid::carry_through_density<update, layout, scaled, mi(), mj()>(x, y, density, f);
  });
}

// For a 3 x 4 pair, the direct layout expects a block of 3 rows and 4 columns, the transposed one
// 4 rows and 3 columns.
constexpr BlockLayout direct = BlockLayout::direct, transposed = BlockLayout::transposed;

}  // namespace

void QDRBL(std::span<double> v, ConstMatrixView r, ConstMatrixView density, ConstMatrixView q, double f) {
  subtract_density<direct>("qdrbl", v, r, density, q, f);
}
void QDRBLT(std::span<double> v, ConstMatrixView r, ConstMatrixView density, ConstMatrixView q, double f) {
  subtract_density<transposed>("qdrblt", v, r, density, q, f);
}

void RDBL0(MatrixView x, ConstMatrixView y, ConstMatrixView density) {
  carry<Update::store, direct, false>("rdbl0", x, y, density);
}
void RDBL0T(MatrixView x, ConstMatrixView y, ConstMatrixView density) {
  carry<Update::store, transposed, false>("rdbl0t", x, y, density);
}
void RDBL0F(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f) {
  carry<Update::store, direct, true>("rdbl0f", x, y, density, f);
}
void RDBL0FT(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f) {
  carry<Update::store, transposed, true>("rdbl0ft", x, y, density, f);
}
void RDBL(MatrixView x, ConstMatrixView y, ConstMatrixView density) {
  carry<Update::add, direct, false>("rdbl", x, y, density);
}
void RDBLT(MatrixView x, ConstMatrixView y, ConstMatrixView density) {
  carry<Update::add, transposed, false>("rdblt", x, y, density);
}
void RDBLF(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f) {
  carry<Update::add, direct, true>("rdblf", x, y, density, f);
}
void RDBLFT(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f) {
  carry<Update::add, transposed, true>("rdblft", x, y, density, f);
}

}  // namespace torvex
