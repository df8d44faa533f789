#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "pseudospectral/grid_values/grid_block_columns.hpp"

// The fitting columns Q of every block on the points of one grid-block image: sum_g Q(g, c) F(g)
// approximates the integral of basis function c times F. Three sources, by the Q mode of the grid
// type: 0 the fit on the fly (q_fit.hpp), 1 blocks read from the grid Q file, 2 Q = w R.
//
// The grid Q file in its Q-matrix form (unit 30 + g, unformatted): per image a group of record
// pairs, a header of four int32 (atom, block within the atom, component count mi, unused) and a
// data record of 128 x mi reals (point fastest) followed by the block's largest |Q|; the group ends
// with a header whose atom or block is 0 and whose count is the group's total of mi.
namespace torvex {

inline constexpr int q_file_unit_base = 30;

/// INQMAT: reads the next record group of `unit_number` into Q and its maxima; `shell_types` gives
/// the number of components of every (atom, block). An atom or block outside the molecule, a count
/// that is not the block's, a wrong total or an unreadable record ends the run; what the group
/// held before the bad header is kept, nothing after it is stored. A failed read of a header
/// names `routine` (RDERROR).
void INQMAT(int unit_number, const std::vector<std::vector<int>>& shell_types, GridBlockColumns& Q,
            std::string_view routine = "inqmat");

/// RDQMAT: one data record: rows x columns reals into `a` (column-major, leading dimension rows),
/// then the block maximum. A record of another length or a read failure ends the run.
double RDQMAT(int unit_number, MatrixView a);

/// SETRWMAT: Q = w R for every block that has values; its maximum is set to 10000 (QMAXI follows
/// in Q mode 2), that of a block without values to 0.
void SETRWMAT(const GridBlockColumns& R, std::span<const double> weights, int npts, GridBlockColumns& Q);

/// RMAXI and QMAXI: the largest |value| of every block over its first npts points.
void RMAXI(GridBlockColumns& R, int npts);
void QMAXI(GridBlockColumns& Q, int npts);

}  // namespace torvex
