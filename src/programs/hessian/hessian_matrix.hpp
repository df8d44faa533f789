#pragma once

#include <cstddef>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// The atom limit of the Hessian arrays and their leading dimension (3 x 200).
inline constexpr int hessian_atoms = 200;
inline constexpr int hessian_dimension = 3 * hessian_atoms;

/// A one-electron Hessian or one term of it: d2E/(dR_i dR_j) in hartree/bohr^2, 600 x 600,
/// column-major. Row and column 3a + d (0-based) belong to atom a and direction d (0 x, 1 y,
/// 2 z), so the 3 x 3 block of rows 3a.. and columns 3b.. is the atom-pair block (a, b); only
/// the leading 3N x 3N part is ever non-zero. The assembly kernels fill, per block, only xx, yy,
/// zz, xy, xz, yz (row direction <= column direction); SYMHESS2ND supplies the rest.
struct Hessian {
  std::vector<double> values =
      std::vector<double>(static_cast<std::size_t>(hessian_dimension) * hessian_dimension);

  double& operator()(int i, int j) { return values.at(index(i, j)); }
  double operator()(int i, int j) const { return values.at(index(i, j)); }
  MatrixView view() { return {values.data(), hessian_dimension, hessian_dimension}; }
  ConstMatrixView view() const { return {values.data(), hessian_dimension, hessian_dimension}; }

 private:
  static std::size_t index(int i, int j) {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * hessian_dimension;
  }
};

/// GRAD2ND0: every element to zero.
void GRAD2ND0(Hessian& h);
/// ADDGRAD2ND: total += term over the leading 3N x 3N part; nothing else changes.
void ADDGRAD2ND(Hessian& total, const Hessian& term, int natoms);
/// SYMHESS2ND: for every ordered atom pair (a, b), a = b included, copies the upper elements xy,
/// xz, yz of block (a, b) to the transposed places yx, zx, zy of block (b, a).
void SYMHESS2ND(Hessian& h, int natoms);
/// SYMHESSF: h(i, j) and h(j, i) both become their mean, i != j, over the leading n x n part of a
/// matrix of leading dimension ld; the diagonal stays.
void SYMHESSF(int ld, int n, MatrixView h);

/// The Hessian file: unit 89, unformatted sequential. Record 1 the 4-byte n, record 2 (only when
/// n >= 1) the n x n leading part column by column as 8-byte reals. An open unit is rewound first,
/// so the file holds the last Hessian only; the unit stays open.
inline constexpr int hessian_unit = 89;
/// SAVHESS: writes the file from the leading n x n part of h (leading dimension ld); a failed
/// write ends the run through WRERROR2 with "savhess".
void SAVHESS(ConstMatrixView h, int ld, int n);

}  // namespace torvex
