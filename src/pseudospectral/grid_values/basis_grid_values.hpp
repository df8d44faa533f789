#pragma once

#include <array>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"
#include "pseudospectral/grid_values/monomial_table.hpp"

// The basis values R on the points of one grid block:
//   R(g, m) = sum_k c_k exp(-a_k r_g^2) N_m (x_g - X)^px (y_g - Y)^py (z_g - Z)^pz
// over the primitives k of a block that can reach the primitive cut-off somewhere in the block,
// N_m the factor the scaled monomial table carries (1 for s, p and the pure powers of d and f).
// An sp block is its s function, then x, y, z from the p coefficients of the same primitives.
namespace torvex {

/// One block of an atom as the grid values see it: the 0-based view, and the 1-based position of
/// its first primitive in the primitive table with the offset to the p coefficients of an sp block
/// (the fit sets name basis shells by these positions).
struct GridShell {
  Block block;
  int first_primitive = 0;
  int p_offset = 0;
};

struct GridAtom {
  Point centre{};
  std::vector<GridShell> shells;
  /// The monomial level this atom's values need: the highest level among its blocks, derivative
  /// blocks included; one more with the job's extra-level flag.
  int level = 0;
};

/// The molecule's blocks on the grid: the basis, or the basis with its derivative blocks.
struct GridBasisSet {
  std::vector<GridAtom> atoms;
  MonomialLevels levels;

  std::vector<int> blocks_per_atom() const;
  /// tot(level) of the highest atom level: the monomial room SETRMAT needs.
  int monomial_room() const;
};
GridBasisSet grid_basis_set(const JobState& job, ShellSet shells);

/// One primitive of a block: exponent, coefficient and, for an sp block, the p coefficient.
struct Primitive {
  double exponent = 0;
  double coefficient = 0;
  double p_coefficient = 0;
};

/// DORMATA (add) and DORMATA0 (store): one primitive of a block of type mi into its values R
/// (128 x mi), from the scaled monomial table; e receives exp(-a r^2), times c except for sp.
/// A type above 45 or of no level ends the run.
void DORMATA(const Primitive& p, int mi, const MonomialTable& T, const SquaredDistances& d,
             std::span<double> e, MatrixView R);
void DORMATA0(const Primitive& p, int mi, const MonomialTable& T, const SquaredDistances& d,
              std::span<double> e, MatrixView R);
/// DORMATB: DORMATA over a plain monomial table, each component's factor applied while adding.
void DORMATB(const Primitive& p, int mi, const MonomialTable& T, const MonomialLevels& levels,
             const SquaredDistances& d, std::span<double> e, MatrixView R);

/// DORMATD: the values and their x, y, z derivatives (by the point) of one primitive, added into
/// four blocks, from a plain monomial table reaching one level beyond the block:
/// d/dx N e x^px.. = N e (px x^(px-1).. - 2 a x^(px+1)..).
void DORMATD(const Primitive& p, int mi, const MonomialTable& T, const MonomialLevels& levels,
             const SquaredDistances& d, std::span<double> e, std::array<MatrixView, 4> blocks);

/// The screening estimate of a primitive anywhere in the block: max |coefficient| exp(-a r2min)
/// times the level maximum (for sp the larger of levels 0 and 1).
double primitive_estimate(const Primitive& p, int mi, const SquaredDistances& d, std::span<const double> a);

/// ZSETRMAT: the monomial room of the basis set, then SETRMAT.
void ZSETRMAT(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
              GridBlockColumns& R);
/// SETRMAT: the R block of every (atom, block) that has a primitive whose estimate reaches the
/// cut-off (an equal estimate passes); a block without one gets none. `latmx` is the room of T.
void SETRMAT(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff, MonomialTable& T,
             int latmx, GridBlockColumns& R);

/// The values of every surviving block packed into one dense array of 128 rows (SETRMATX): the
/// first column of each block (-1 for a block that did not survive), and for sp the column of
/// its p part.
struct DenseGridValues {
  std::vector<double> values;  // 128 x columns
  int columns = 0;
  std::vector<std::vector<int>> first_column;
  std::vector<std::vector<int>> p_column;
};
DenseGridValues ZSETRMATX(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
                          int print_level);

/// The radius beyond which no primitive of the atom reaches `radius_cutoff` (FINDRC), on the
/// radial grid r_k = 0.03 k, k = 1..1000; 0 when none reaches it anywhere.
double FINDRC(const GridAtom& atom, const MonomialLevels& levels, double radius_cutoff);
/// SETRCUT: every atom's radius (an atom of an element seen before takes its radius) and the
/// largest, at least 12 bohr, replaced by `largest_override` when that is above 1e-5.
struct CutoffRadii {
  std::vector<double> radius;
  double largest = 12.0;
};
CutoffRadii SETRCUT(const GridBasisSet& basis, std::span<const int> element_keys, double radius_cutoff,
                    double largest_override);

/// RMAXI and QMAXI: the largest |value| of every block over the first npts points, 0 for a block
/// that has none.
void block_maxima(GridBlockColumns& columns, int npts);

}  // namespace torvex
