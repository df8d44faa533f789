#include "grid_kernels/coulomb_kernels.hpp"

#include <algorithm>

#include "grid_kernels/point_loops.hpp"

namespace torvex {

using grid::Update;

void JOP8(std::span<double> out, ConstMatrixView a, std::span<const double> c) {
  grid::contract_columns<Update::add, false, 8>(out, a, c);
}
void JOP4(std::span<double> out, ConstMatrixView a, std::span<const double> c) {
  grid::contract_columns<Update::add, false, 4>(out, a, c);
}
void JOP2(std::span<double> out, ConstMatrixView a, std::span<const double> c) {
  grid::contract_columns<Update::add, false, 2>(out, a, c);
}
void JOP1(std::span<double> out, ConstMatrixView a, std::span<const double> c) {
  grid::contract_columns<Update::add, false, 1>(out, a, c);
}

void JDF8(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  grid::project_columns<Update::add, 8>(c, v, a);
}
void JDF4(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  grid::project_columns<Update::add, 4>(c, v, a);
}
void JDF2(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  grid::project_columns<Update::add, 2>(c, v, a);
}
void JDF1(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  grid::project_columns<Update::add, 1>(c, v, a);
}

namespace {

// Calls chunk(first column, width) for the widest chunks of 8, 4, 2 and 1 that cover n columns:
// as many 8s as fit, then at most one each of 4, 2 and 1.
template <class Chunk>
void for_each_chunk(std::size_t n, Chunk chunk) {
  std::size_t first = 0;
  for (; first + 8 <= n; first += 8) chunk(first, 8);
  for (const std::size_t width : {4, 2, 1})
    if (first + width <= n) {
      chunk(first, width);
      first += width;
    }
}

using ChunkOfProjection = void (*)(std::span<double>, std::span<const double>, ConstMatrixView);

ChunkOfProjection projection_chunk(std::size_t width) {
  return width == 8 ? JDF8 : width == 4 ? JDF4 : width == 2 ? JDF2 : JDF1;
}

}  // namespace

// Chunks of 8, then the rest (at most 7 columns) in one pass of its own width: a pair of s, p, sp
// or d shells (1 to 6 columns, 9, 12, ... 36) passes over the points once per 8 columns and once
// for the rest, where chunks of 4, 2 and 1 had taken up to three passes for the rest.
void JOPXX(std::span<double> out, ConstMatrixView a, std::span<const double> c) {
  const std::size_t n = a.columns();
  std::size_t first = 0;
  for (; first + 8 <= n; first += 8) JOP8(out, a.block(0, first, a.rows(), 8), c.subspan(first, 8));
  grid::with_size<1, 2, 3, 4, 5, 6, 7>(n - first, [&](auto width) {
    if constexpr (width() != grid::any_size)
      grid::contract_columns<Update::add, false, width()>(out, a.block(0, first, a.rows(), width()),
                                                          c.subspan(first, width()));
  });
}

void JDFXX(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  std::fill_n(c.begin(), a.columns(), 0.0);
  for_each_chunk(a.columns(), [&](std::size_t first, std::size_t width) {
    projection_chunk(width)(c.subspan(first, width), v, a.block(0, first, a.rows(), width));
  });
}

}  // namespace torvex
