#pragma once

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The Z-matrix input as the job state keeps it for the restart writer: the coordinate definition
// table (entry e = 1..ncoord: `coord_type`(e), up to four `coord_atoms`(e, 1..4)), the lookups
// in it, the counts of marked Cartesian coordinates, and the input Hessian file.

/// Coordinate types of the definition table.
enum class CoordinateType : int { bond = 1, angle = 2, torsion = 3, angle_alt = 6, cart_x = 7 };

/// The first entry 1..ncoord that matches, 0 when none. A Cartesian entry is type 6 + direction
/// (1 x, 2 y, 3 z) on the atom; a bond matches either order, an angle (a, b, c) or (c, b, a) with
/// type 2 or 6, a torsion (a, b, c, d), (d, c, b, a) or (d, b, c, a).
int IDIDCART(const ZmatrixState& z, int atom, int direction);
int IDIDBON(const ZmatrixState& z, int a, int b);
int IDIDANG(const ZmatrixState& z, int a, int b, int c);
int IDIDTOR(const ZmatrixState& z, int a, int b, int c, int d);

/// Counts over the Cartesian lines (`iztyp` 2 and more) of the Z-matrix input.
struct CartesianCounts {
  int all_cartesian = 1;  // 0 once an atom is given by internal coordinates
  int hashed = 0;         // coordinates marked "#"
  int variables = 0;      // coordinates that are a Z-variable of class above 1
  int starred = 0;        // coordinates marked "*"
  int hashed_ghosts = 0;  // "#" coordinates of atoms that are not real (atom flag 4 = 0)
};
CartesianCounts CARTIN(const JobState& job);

/// The input Hessian file: unit 36, unformatted sequential (the unit's default file), record 1 the
/// 4-byte dimension m, record 2 (only when m >= 1) the m x m reals column by column.
inline constexpr int input_hessian_unit = 36;

/// Reads the file into the leading m x m part of `h` (n x n, n = its rows) and returns m. The
/// whole of `h` is zeroed first, so a smaller Hessian leaves zeros around it; m > n ends the run,
/// as does any read failure (end of file included, through RDERROR2 "rdhessin").
int RDHESSIN(MatrixView h);

/// Writes m and the leading m x m part of `h`; a failure ends the run (WRERROR2 "savhessin").
void SAVHESSIN(ConstMatrixView h, int m);

}  // namespace torvex
