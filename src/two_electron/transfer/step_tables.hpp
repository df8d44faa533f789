#pragma once

// The two-centre transfer of the high pair types ff, gs, gp, gd, gf and gg as a table of steps run
// over two alternating buffers. Each step raises one node: a node (a, b, e) holds, for every
// first-centre component alpha of degree a, second-centre component beta of degree b and Hermite
// index h of degree e, one block at (pos(alpha) n(b) + pos(beta)) n(e) + pos(h). With d the first
// direction in which the raised component has a non-zero power and pi that component lowered in d,
//   first centre:  out(alpha, h)       = up(pi, h + 1_d) + V_d same(pi, h) + h_d down(pi, h - 1_d)
//   second centre: out(alpha, beta, h) = up(alpha, pi, h + 1_d) - V_d same(alpha, pi, h)
//                                        + h_d down(alpha, pi, h - 1_d)
// (the relation (X + rA V_d) H_t = H_(t+1) + rA V_d H_t + t h H_(t-1), and its -rB form). Every
// table is built at compile time by the one construction below from the pair's term list.

#include <array>
#include <span>

#include "numerics/matrix_view.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// One step: exchange the buffers (code -1), or write node (a, b, e), code 100 a + 10 b + e, at
/// `out_block` of the target from the operand nodes at the other blocks of the source.
struct TransferStep {
  int code = -1;
  int out_block = 0;
  int down_block = 0;  // 0 and unread when e = 0
  int up_block = 0;
  int same_block = 0;

  constexpr bool swap() const { return code < 0; }
  constexpr int a() const { return code / 100; }
  constexpr int b() const { return code / 10 % 10; }
  constexpr int e() const { return code % 10; }
  /// LOWERB2C for second-centre steps, LOWERA2C for the others.
  constexpr bool second_centre() const { return b() >= 1; }
  constexpr bool operator==(const TransferStep&) const = default;
};

/// The steps of the pair type (ff..gg, pair_type 9..14), and the blocks each buffer needs.
struct StepTable {
  std::span<const TransferStep> steps;
  int first_buffer_blocks = 0;
  int second_buffer_blocks = 0;
  /// Whether the products end in the first buffer (an even number of swaps).
  bool ends_in_first() const;
};
StepTable transfer_step_table(int pair_type);

/// The room, in blocks, that the builders reserve for each of the two transfer buffers of a pair
/// type (ss..gg); for ff..gg the larger of the two buffers of its step table.
inline constexpr std::array<int, pair_type_count> pair_transfer_work_count = {
    1, 3, 12, 12, 42, 36, 10, 30, 60, 435, 72, 207, 456, 870, 1506};

/// One raise on the first centre (the step's code has b = 0): the nodes start at the given blocks of
/// their buffers.
void LOWERA2C(const TransferStep& step, MatrixView target, ConstMatrixView source, ConstMatrixView v);
/// One raise on the second centre (b >= 1), the same with -V.
void LOWERB2C(const TransferStep& step, MatrixView target, ConstMatrixView source, ConstMatrixView v);

/// Runs the table of a pair type (table index pair_type - 9) with `first` holding the input nodes:
/// the unnormalised products end at block 0 of `first` for ff, gs, gd and gg and of `second` for
/// gp and gf. Both buffers are work space beyond that.
void RUNSTEPS(MatrixView first, MatrixView second, ConstMatrixView v, int table_index);

}  // namespace torvex
