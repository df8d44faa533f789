#pragma once

// The one entry through which the Hermite-indexed quantities of a shell pair become those of its
// normalised Cartesian products, for a batch of rows (blocks are columns of N rows).

#include "numerics/matrix_view.hpp"

namespace torvex {

/// Both shells on one atom, or on two.
enum class PairCentres { one = 1, two = 2 };

/// The transfer of one pair of type 1..14 (ps..gg). On return the first pair_cart_count blocks of
/// B hold the products, first shell's component slowest, each times cart_norm_ratio of its two
/// components; A is work space (left unchanged by the one-centre path).
///   One centre: A holds pair_hermite_1c_count blocks; the kernel of degree L writes the monomials
///   into B, which are then spread in place over the products.
///   Two centres: types 1..8 by their kernels (A pair_hermite_2c_count blocks); types 9..14 by the
///   step tables, for which A and B need the room that transfer_step_table reports.
/// A one-centre ps pair (which has nothing to transfer) and a type outside 1..14 are fatal:
/// "what are you calling me for?" and "invalid type <type> in trnsfm.".
void TRNSFM(MatrixView a, MatrixView b, int pair_type, PairCentres centres, ConstMatrixView v);

/// Q(ia, ib) = P(ia, ib) cart_norm_ratio(ia, la) cart_norm_ratio(ib, lb) over the n(la) n(lb)
/// product blocks; P and Q may be the same array.
void NORM2C(ConstMatrixView p, MatrixView q, int la, int lb);

/// In place: the monomial blocks of degree la + lb become the n(la) n(lb) product blocks, block
/// (ia, ib) taking the monomial of the summed powers times the two components' ratios; products are
/// visited last to first, so every monomial is read before its block is overwritten.
void REBLOCK(MatrixView x, int la, int lb);

/// The rows needed by the two-centre transfer of a type in A and in B (in blocks).
struct TransferRoom {
  int a_blocks = 0;
  int b_blocks = 0;
};
TransferRoom transfer_room(int pair_type, PairCentres centres);

}  // namespace torvex
