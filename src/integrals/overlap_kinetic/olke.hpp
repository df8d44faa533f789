#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "integrals/overlap_kinetic/component_pairs.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// Primitive slots of one atom and blocks of one atom on one side of the overlap shell list.
inline constexpr int overlap_primitive_slots = 150;
inline constexpr int overlap_side_blocks = 136;

/// One Gaussian block of the overlap shell list: a contracted shell of a single class (an sp
/// block of the basis is listed as an s and a p block). Slots are 0-based indices into the atom's
/// primitive arrays; component c (0-based) of the block is function `offset` + c of its side.
struct OverlapBlock {
  int first = 0;   // first primitive slot
  int last = 0;    // last primitive slot
  int l = 0;       // angular momentum 0..8; -1 for a derivative block of no class
  int offset = 0;  // function offset on this side (row or column of the result)

  int primitives() const { return last - first + 1; }
};

/// One side of the list: per atom (0-based) its blocks and copies of its 150 primitive exponents and
/// coefficients (normalisation included).
struct OverlapSide {
  std::vector<std::vector<OverlapBlock>> blocks;
  std::vector<std::array<double, overlap_primitive_slots>> exponents;
  std::vector<std::array<double, overlap_primitive_slots>> coefficients;

  void reset(int atoms) {
    blocks.assign(static_cast<std::size_t>(atoms), {});
    exponents.assign(static_cast<std::size_t>(atoms), {});
    coefficients.assign(static_cast<std::size_t>(atoms), {});
  }
  int atoms() const { return static_cast<int>(blocks.size()); }
};

/// The blocks that the overlap and kinetic code works through: side a gives the rows, side b the
/// columns of the result.
struct OverlapShellList {
  OverlapSide a;
  OverlapSide b;
};

/// What OLKE needs besides the list.
struct OverlapKineticSettings {
  double cucon = 1e-15;                   // two-centre prefactor cut-off (keycut_settings 25)
  double norm_const = 5.568327996831708;  // pi^1.5, the constant of the 3-D Gaussian overlap
  std::int64_t memory_words = 1'000'000;  // olke_memory_words: 8-byte words per batch
  std::span<const double> norm_l;         // norm_l_table, h at h (one-centre overlaps only)
};

struct OverlapKineticInput {
  const OverlapShellList& list;
  std::span<const std::array<double, 3>> coordinates;  // per atom, bohr
  const ComponentTables& components;
  OverlapKineticSettings settings;
};

/// An inclusive range of atoms, 0-based.
struct AtomRange {
  int first = 0;
  int last = -1;
};

/// GETLMAX: the highest angular momentum (-1 without blocks) and, per angular momentum, the most
/// primitives of any block on each side.
struct ClassMaxima {
  int lmax_a = -1;
  int lmax_b = -1;
  std::array<int, max_overlap_l + 1> max_primitives_a{};
  std::array<int, max_overlap_l + 1> max_primitives_b{};
};
ClassMaxima GETLMAX(const OverlapShellList& list);

/// The batch of one class pair: u primitive pairs in whole multiples of P (the most primitive pairs
/// one block pair can have), cost words per pair; the work array holds u*cost + 6P words (5P for
/// overlaps only).
struct OlkeBatch {
  std::int64_t pairs_per_block_pair = 0;  // P
  std::int64_t cost = 0;
  std::int64_t length = 0;         // u
  std::int64_t tail_per_pair = 6;  // words per P after the u pairs: 6, or 5 for overlaps only
  std::int64_t words() const { return length * cost + tail_per_pair * pairs_per_block_pair; }
};
OlkeBatch olke_batch(int la, int lb, std::int64_t max_pairs, std::int64_t memory_words,
                     const ComponentTables& tables);

/// OLKE: overlap S = <a|b> and kinetic energy T = <a|-1/2 nabla^2|b> of every block pair whose
/// side-a block lies on an atom of `a_atoms` and whose side-b block on an atom of `b_atoms`, in
/// hartree over the functions of the list. Elements are assigned; the others keep the caller's
/// values. `triangle` computes the lower triangle only and mirrors it (both sides and ranges equal).
void OLKE(const OverlapKineticInput& input, MatrixView overlap, MatrixView kinetic, AtomRange a_atoms,
          AtomRange b_atoms, bool triangle);

/// FOLKE: copies the lower triangle of the blocks of the atoms in `atoms`, of angular momenta up to
/// `lmax`, to the upper triangle.
void FOLKE(const OverlapShellList& list, AtomRange atoms, int lmax, MatrixView overlap, MatrixView kinetic);

}  // namespace torvex
