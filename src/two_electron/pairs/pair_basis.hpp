#pragma once

#include <span>
#include <vector>

#include "basis/block.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The basis as the shell-pair lists see it. Atoms of one kind carry the same basis, so the pair
// data are made once per kind from its first atom, the representative. The pair lists count
// blocks of one l: an sp block of the basis is its s part followed by its p part.

/// The longest contraction and the largest element number that the pair tables hold.
inline constexpr int max_pair_contraction = 13;
inline constexpr int max_pair_element = 103;
/// Most atom kinds, and blocks of one l on an atom.
inline constexpr int max_atom_kinds = 8;
inline constexpr int max_pair_blocks = 36;

/// Which part of an sp block of the basis a one-l block is.
enum class SpPart : int { none = 0, s = 1, p = -1 };

/// One block of one l of a kind's representative atom (0-based throughout).
struct PairBlock {
  int l = 0;
  int first_function = 0;   // of the representative atom; other atoms of the kind differ by a shift
  int first_primitive = 0;  // position of the first primitive in the atom's primitive list
  SpPart sp = SpPart::none;
  std::span<const double> exponents;
  std::span<const double> coefficients;  // normalisation included

  int primitives() const { return static_cast<int>(exponents.size()); }
};

/// The one-l blocks of an atom's basis blocks, an sp block split into its s and p parts.
/// Primitives are numbered through the atom as the job's tables list them.
std::vector<PairBlock> pair_blocks(std::span<const Block> blocks);

/// One atom kind: its atoms (0-based, the representative first) and its representative's blocks.
struct AtomKindBasis {
  std::vector<int> atoms;
  std::vector<PairBlock> blocks;
  /// The first functions of the blocks of every atom of the kind, atom by atom (atoms[i], block b).
  std::vector<std::vector<int>> atom_block_first_function;
  int primitive_count = 0;  // primitives in the representative's list
};

/// What the shell-pair lists read of the job.
struct PairBasis {
  std::vector<AtomKindBasis> kinds;
  std::vector<int> atom_kind;   // per atom (0-based): its kind (0-based)
  double overlap_constant = 0;  // pi^(3/2): the overlap of two primitives is S p^(-3/2) e^(...)
  bool derivative_mode = false;
  bool mark_sp_blocks = true;  // false when integer option 404 is 404
};

/// The kinds of a basis given per atom (0-based kinds; a kind's first atom is its representative).
PairBasis pair_basis(std::span<const std::vector<Block>> atom_blocks, std::span<const int> kind_of_atom,
                     double overlap_constant);

/// The kinds of the job (atoms grouped by their kind number, in atom order) with their blocks.
/// Refuses, with a message and status 1, a contraction longer than max_pair_contraction, an element
/// number above max_pair_element and more than max_atom_kinds kinds.
PairBasis pair_basis_of(const JobState& job, bool derivative_mode);

/// The same refusals for a basis given directly: blocks per atom and element numbers.
void check_pair_basis(std::span<const std::vector<Block>> atom_blocks, std::span<const int> element_numbers);

}  // namespace torvex
