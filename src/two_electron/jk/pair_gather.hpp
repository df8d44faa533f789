#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"

namespace torvex {

// The density and J/K result elements of one strip pass and how a shell pair of a batch reaches
// them. A strip is a run of whole atoms whose matrix columns are held in full (nbf rows); besides
// it, the diagonal block of every atom is held apart. An element (f, g) is found
//   1. in the strip at column g when g's column is in it,
//   2. else in the strip at column f (the symmetric element) when f's column is in it,
//   3. else in the atom block when f and g lie on one atom,
// and nowhere else. Which case applies is decided on the first functions of the two shells.

/// Where the elements of the current strip pass are held. Functions are 0-based, atoms 1-based.
struct StripLayout {
  std::span<const std::int32_t> strip_member;          // per function: 1 when its column is in the strip
  int column_offset = 0;                               // matrix columns before the strip
  std::span<const std::int32_t> function_atom;         // per function: its atom
  std::span<const std::int32_t> atom_function_offset;  // per atom (index atom - 1): functions before it
  int atom_block_dimension = 0;                        // m of the atom blocks (m, m, natom)
  /// Every function's column is in the strip (every flag 1, no column before it), so that every
  /// element is found by the first case; set by the drivers with the flags, false when unknown.
  bool every_column = false;

  bool in_strip(int function) const { return strip_member[static_cast<std::size_t>(function)] == 1; }
  int atom_of(int function) const { return function_atom[static_cast<std::size_t>(function)]; }
  /// Position of element (f, g) of atom t's diagonal block in an (m, m, natom) array.
  std::size_t atom_element(int f, int g, int t) const {
    const auto m = static_cast<std::size_t>(atom_block_dimension);
    const int offset = atom_function_offset[static_cast<std::size_t>(t - 1)];
    return static_cast<std::size_t>(f - offset) +
           m * (static_cast<std::size_t>(g - offset) + m * static_cast<std::size_t>(t - 1));
  }
};

/// The densities a gather reads.
struct JkDensities {
  ConstMatrixView strip;                // S(f, s): column s is matrix column column_offset + s
  std::span<const double> atom_blocks;  // A(p, q, t): the diagonal block of atom t
  ConstMatrixView orbitals;             // C(f, k)
  ConstMatrixView previous_orbitals;    // Cold(f, k), read when orbital_differences
  bool orbital_differences = false;     // the J/K mode's iupdat = 1
  int orbital = 0;                      // 0-based orbital k1 of a one-orbital density
  int second_orbital = 0;               // 0-based orbital k2 of the symmetrised two-orbital density
};

/// One J or K result, laid out like the densities; the scatters add into it.
struct JkResultSlab {
  MatrixView strip;
  std::span<double> atom_blocks;
};

/// A shell pair of every quartet of a batch: the block (n, a, b) with n_r x n_c components, and
/// the 0-based first functions of its two shells for each quartet.
struct PairColumns {
  int quartets = 0;
  int rows = 0;     // n_r, components of the first shell
  int columns = 0;  // n_c, components of the second shell
  std::span<const std::int32_t> first_row;
  std::span<const std::int32_t> first_column;
};

/// How a density pair block is filled (element (n, a, b), f = first_row[n] + a, g = first_column[n] + b).
enum class PairGather : int {
  strip_or_atom = 0,  // FLIN: the three cases above; an element found nowhere is left as it was
  atom_block,         // FLINAA: A of the atom of f (both shells on that atom)
  strip_column,       // FLINBC: S(f, g - column_offset) (g's column in the strip)
  orbital,            // FLINGVB: C(f, k1) C(g, k1), less Cold(f, k1) Cold(g, k1) with iupdat
  orbital_pair,       // FLINNE: (C(f, k1) C(g, k2) + C(f, k2) C(g, k1)) / 2
};
inline constexpr std::array<std::string_view, 5> pair_gather_names{"FLIN", "FLINAA", "FLINBC", "FLINGVB",
                                                                   "FLINNE"};

/// How a result pair block is added in: the same cases with the result slab.
enum class PairScatter : int {
  strip_or_atom = 0,  // FLOUT: the three cases; an element found nowhere is dropped
  atom_block,         // FLOUTAA
  strip_column,       // FLOUTBC
};
inline constexpr std::array<std::string_view, 3> pair_scatter_names{"FLOUT", "FLOUTAA", "FLOUTBC"};

/// Fills the density block D(n, a, b) of `pair` (N x n_r x n_c words).
void gather_pair(PairGather how, const StripLayout& layout, const JkDensities& densities,
                 const PairColumns& pair, std::span<double> block);

/// Adds the result block R(n, a, b) of `pair` into `slab`. Only one of the two symmetric elements is
/// updated. With `near_quartets` given (FLOUT only), quartets whose flag is 0 add nothing.
void scatter_pair(PairScatter how, const StripLayout& layout, const JkResultSlab& slab,
                  const PairColumns& pair, std::span<const double> block,
                  std::span<const std::int32_t> near_quartets = {});

}  // namespace torvex
