#pragma once

// The two-centre Hermite-to-Cartesian transfer of the pair types ps to fd, and the one-centre
// transfer of degrees 2 to 8. Each is one instance of a kernel over a compile-time table of its pair
// type or degree: dd, fp and fd run the planned chain of raises (raise_plan.hpp; fd in its seven
// pieces FD2C1 to FD2C7), the others and the one-centre degrees sum the closed-form expansion
// (cartesian_expansion.hpp).
//
// Two centres: A holds pair_hermite_2c_count blocks (the block groups H_t rA^na rB^nb h^k of the
// type's term list, each group's components in standard order), V the pair vector B - A (columns
// x, y, z); B receives the pair_cart_count products, first shell's component slowest, each with
// its output factor. One centre: A holds the groups H_L, H_(L-2) h, ...; B receives the monomials
// of degree L in standard order, without factors. A block is a column of N rows (the batch), A is
// only read, and earlier contents of B never matter.

#include "numerics/matrix_view.hpp"

namespace torvex {

/// The two-centre transfer of pair type 1..8 (ps..fd).
template <int pair_type>
void two_centre_transfer(ConstMatrixView a, MatrixView b, ConstMatrixView v);

/// The one-centre transfer of total degree L = 2..8.
template <int L>
void one_centre_transfer(ConstMatrixView a, MatrixView b);

// The members by their names.
inline void PS2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<1>(a, b, v);
}
inline void PP2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<2>(a, b, v);
}
inline void DS2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<3>(a, b, v);
}
inline void DP2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<4>(a, b, v);
}
inline void DD2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<5>(a, b, v);
}
inline void FS2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<6>(a, b, v);
}
inline void FP2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<7>(a, b, v);
}
inline void FD2C(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  two_centre_transfer<8>(a, b, v);
}
/// ff goes through the step tables; this member does nothing.
inline void FF2C(ConstMatrixView, MatrixView, ConstMatrixView) {}

inline void DS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<2>(a, b);
}
inline void FS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<3>(a, b);
}
inline void GS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<4>(a, b);
}
inline void HS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<5>(a, b);
}
inline void IS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<6>(a, b);
}
inline void JS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<7>(a, b);
}
inline void KS1C(ConstMatrixView a, MatrixView b) {
  one_centre_transfer<8>(a, b);
}
/// Degrees 9 to 11 have no pair type; these members do nothing.
inline void LS1C(ConstMatrixView, MatrixView) {}
inline void MS1C(ConstMatrixView, MatrixView) {}
inline void NS1C(ConstMatrixView, MatrixView) {}

extern template void two_centre_transfer<1>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<2>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<3>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<4>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<5>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<6>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<7>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void two_centre_transfer<8>(ConstMatrixView, MatrixView, ConstMatrixView);
extern template void one_centre_transfer<2>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<3>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<4>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<5>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<6>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<7>(ConstMatrixView, MatrixView);
extern template void one_centre_transfer<8>(ConstMatrixView, MatrixView);

}  // namespace torvex
