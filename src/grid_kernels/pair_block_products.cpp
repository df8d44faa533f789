/*
 * Wraps the point-product templates of the grid kernels under fixed names, each choosing the block
 * layout and whether the weights v enter; apart from JRBL0, which overwrites, they subtract from
 * their target.
 */
#include "grid_kernels/pair_block_products.hpp"

#include "grid_kernels/point_loops.hpp"

namespace torvex {

using grid::BlockLayout;

void QJRBL(MatrixView pair, std::span<const double> v, ConstMatrixView q, ConstMatrixView r) {
  grid::subtract_point_products<BlockLayout::direct, true>(pair, q, v, r);
}

void QJRBLT(MatrixView pair, std::span<const double> v, ConstMatrixView q, ConstMatrixView r) {
  // In this layout the target moves by the leading dimension per i and by one per j: with leading
  // dimension 5, element (2, 1) is at offset 11.
  grid::subtract_point_products<BlockLayout::transposed, true>(pair, q, v, r);
}

void QEXBL(MatrixView pair, ConstMatrixView x, ConstMatrixView y) {
  grid::subtract_point_products<BlockLayout::direct, false>(pair, x, {}, y);
}

void QEXBLT(MatrixView pair, ConstMatrixView x, ConstMatrixView y) {
  grid::subtract_point_products<BlockLayout::transposed, false>(pair, x, {}, y);
}

void QEXBL_ROWS(std::span<const grid::ProductRow> rows, std::size_t column_step, ConstMatrixView y) {
  grid::subtract_row_products<false>(rows, column_step, {}, y);
}

void QJRBL_ROWS(std::span<const grid::ProductRow> rows, std::size_t column_step, std::span<const double> v,
                ConstMatrixView r) {
  grid::subtract_row_products<true>(rows, column_step, v, r);
}

void JRBL0(std::span<const double> v, ConstMatrixView r, MatrixView out) {
  // The loops run over the extent of out, so v and r must cover it.
  grid::update_columns<grid::Update::store>(out,
                                            [&](std::size_t g, std::size_t k) { return v[g] * r(g, k); });
}

}  // namespace torvex
