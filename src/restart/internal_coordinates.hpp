#pragma once

#include <array>
#include <span>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "molecule/geometry.hpp"
#include "numerics/matrix_view.hpp"
#include "restart/orientation_fit.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Internal coordinates of a Z-matrix and the Z-matrix frame. Lengths in bohr, angles in radians,
// atoms numbered from 1 as the Z-matrix names them.

/// One Z-matrix line: the reference atoms j1 (bond), j2 (angle), j3 (third value) and the line
/// code: 0 a torsion, +1 or -1 a second angle (the sign gives the side of the plane j1, j2, j3 on
/// which the atom lies), 2 and more a Cartesian atom.
struct ZmatrixLine {
  int j1 = 0;
  int j2 = 0;
  int j3 = 0;
  int code = 0;
};
std::vector<ZmatrixLine> zmatrix_lines(const ZmatrixState& z, int natoms);
void store_line_codes(ZmatrixState& z, std::span<const ZmatrixLine> lines);

/// Per atom: bond r, angle theta and third value phi (torsion or second angle); x, y, z for a
/// Cartesian atom.
struct InternalValues {
  std::vector<double> r;
  std::vector<double> theta;
  std::vector<double> phi;
};

/// The internal coordinates of geometry X; a two-angle line gets the side code of its atom. At
/// print level above 3 (print level 70) the values are printed.
InternalValues ZVALUES(std::span<const Point> X, std::span<ZmatrixLine> lines, int print_level);

/// The geometry rebuilt from internal coordinates in the Z-matrix frame: atom 1 at the origin,
/// atom 2 on +z, atom 3 in the xz plane (x > 0). A Z-matrix atom 3 after a Cartesian atom 1 or 2,
/// two-angle references in line, or two angles that no direction satisfies end the run.
std::vector<Point> GETXYZ(std::span<const ZmatrixLine> lines, const InternalValues& values);

/// The two roots of a x^2 + b x + c = 0, + and - square root.
struct QuadraticRoots {
  double plus = 0;
  double minus = 0;
};
QuadraticRoots QUAD(double a, double b, double c);

/// The unit vector from atom j to atom i (1-based); atoms at one place end the run.
Point UVEC(std::span<const Point> X, int i, int j);

/// Turns Y in place so that the first Z-matrix axis (atom 1 to 2) lies on axis |orient(1)| with
/// the sign of orient(1) and the second on |orient(2)|, the third axis taking the sign of
/// orient(3). `axes` (1-based columns: which column holds each Z-matrix axis) is (3, 1, 2) for
/// a geometry from GETXYZ and is updated.
void ZXSWAP(std::span<Point> Y, const std::array<int, 3>& orient, std::array<int, 3>& axes);

/// The Cartesian shells of s to g in the job's component order (block types 1..5).
std::array<OwnedShellComponents, 5> basis_shell_components(const JobState& job);
/// The block types (1 s .. 5 g) of the basis, atom by atom and block by block.
std::vector<int> basis_block_types(const JobState& job);

/// Turns the orbitals (columns of C, basis functions in `block_types` order) with the rotation R,
/// so that the new orbital at R x is the old at x: coefficients of a shell of type L change by
/// GETLROT(R^T)^T (R itself for p). A block type above 5 ends the run.
void ORBSROT(MatrixView C, std::span<const int> block_types, const Rotation& R,
             std::span<const OwnedShellComponents, 5> shells);

}  // namespace torvex
