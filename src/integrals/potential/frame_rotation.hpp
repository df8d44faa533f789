#pragma once

#include <array>
#include <span>

#include "basis/cartesian_components.hpp"
#include "numerics/matrix_view.hpp"
#include "storage/vector_records.hpp"

namespace torvex {

// The bond (diatomic) frame of an atom pair and the molecular frame.
//
// Row k of the pair's p matrix R (stored by columns) is bond axis k in molecular coordinates, so
// x' = R x; the third row runs along the bond, the second has no z component. The transform T of
// a block type is 1 (s), R (p), diag(1, R) (sp: the s component stays), or the pair's d, f or g
// matrix M (6, 10, 15 components). Integrals over the bond-frame functions go to the molecular
// frame as T(mi)^T a T(mj), densities the other way as T(mi) a T(mj)^T.
//
// With F the transform of the functions themselves (phi' = F phi, F = GETLROT of R), integrals
// go back as F^-1 a' F^-T; so M = F^-T. R is orthogonal, hence F^-T = R for p, but the Cartesian
// d, f and g functions do not transform orthogonally: M differs from F, and the density rotation
// is not the inverse of the integral rotation beyond p.
//
// A block type other than 1, 3, 4, 6, 10, 15 is fatal; these routines write that message on
// standard output (unit 6) rather than on the output unit.

/// DF2MFBL: a := T(mi)^T a T(mj) in place; a is mi x mj with leading dimension mi.
void DF2MFBL(int mi, int mj, std::span<double> a, const PairRotation& rotation);

/// MF2DFBL: a := T(mi) a T(mj)^T in place (a density block to the bond frame).
void MF2DFBL(int mi, int mj, std::span<double> a, const PairRotation& rotation);

/// GXBTD: out = in T(mi)^T; each row of `in` (rows() rows, mi columns) holds the shell components
/// of one vector, taken to the bond frame. `in` and `out` must not overlap.
void GXBTD(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation);

/// GXBTM: out = in T(mi), the rows to the molecular frame.
void GXBTM(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation);

/// GXBTMI: out += in T(mi).
void GXBTMI(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation);

/// VXBTD: out = T(mi) v, one component vector to the bond frame.
void VXBTD(int mi, std::span<double> out, std::span<const double> v, const PairRotation& rotation);

/// SETPROT1: R of the bond vector v = (vx, vy, vz): with rho = |(vx, vy)|, r = |v|,
/// rows (cos t cos f, cos t sin f, -sin t), (-sin f, cos f, 0), (sin t cos f, sin t sin f, cos t),
/// cos f = vx / rho, sin f = vy / rho, cos t = vz / r, sin t = rho / r. Along the z axis R is the
/// identity, or diag(-1, 1, -1) for vz < 0; the zero vector is fatal (" bummer setprot1 ").
/// iprint >= 2 prints R. The result is stored by columns.
std::array<double, 9> SETPROT1(const std::array<double, 3>& v, int iprint);

/// SETDROT1, SETFROT1, SETGROT1: the d, f and g matrices M = F^-T of R (stored by columns), from
/// the shell components of d, f and g; iprint >= 2 prints them.
std::array<double, 36> SETDROT1(const std::array<double, 9>& R, const ShellComponents& d, int iprint);
std::array<double, 100> SETFROT1(const std::array<double, 9>& R, const ShellComponents& f, int iprint);
std::array<double, 225> SETGROT1(const std::array<double, 9>& R, const ShellComponents& g, int iprint);

}  // namespace torvex
