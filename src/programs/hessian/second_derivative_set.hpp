#pragma once

#include <array>
#include <functional>
#include <vector>

#include "basis/block.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The second-derivative set. d2/dA_u dA_v of a primitive x^k exp(-a r^2) on centre A is a sum of
// primitives on A of momenta l+2 (coefficient 4a^2 c), l (-2a c) and l-2 (2c) whose integer
// factors the assembly kernels apply. Every basis block of an atom gives: s -> s, d; p -> p, f;
// sp -> sp, d, f (split: s, p, d, f); d -> s, d, g. The set lives in tables of its own and is
// numbered from 1 over all atoms, independently of the basis.

/// One block of the set (1-based numbers, as the shell tables give them).
struct SecondDerivativeBlock {
  int type = 0;            // number of functions: 1, 3, 4, 6, 10, 15
  int first_function = 0;  // in the numbering of the set, from 1
  int parent = 0;          // the basis block of the same atom it derives from
  int first_slot = 0;      // primitive slots, first .. last (an sp block's p part follows at +sp_offset)
  int last_slot = 0;
  int sp_offset = 0;
};

/// The set of one atom: its blocks and 150 primitive slots (slot s at index s - 1).
struct SecondDerivativeAtom {
  std::vector<SecondDerivativeBlock> blocks;
  std::array<double, max_atom_values> exponent{};
  std::array<double, max_atom_values> coefficient{};  // the factor-carrying raw coefficient
  std::array<int, max_atom_values> lcode{};           // l + 1 of the new shell
  std::array<int, max_atom_values> map{};             // primitive map word
  int slots = 0;
  int offset = 0;     // functions of the set on the atoms before this one
  int functions = 0;  // functions of the set on this atom
};

struct SecondDerivativeSet {
  std::vector<SecondDerivativeAtom> atoms;
  int max_functions = 0;  // second_derivative_max_functions
  int total_functions = 0;

  /// The blocks of an atom (0-based) as the integral code sees them; first_function counts
  /// within the set, from 0.
  std::vector<Block> blocks(int atom) const;
};

struct SecondDerivativeOptions {
  int sp_split_option = 0;  // 2: an sp block gives separate s, p, d and f blocks
  /// The basis prints run when print_levels(8) is 2 or more; given the built set.
  std::function<void(const JobState&, const SecondDerivativeSet&)> print;
};

/// DERIV2ND: builds the set of every atom from the job's basis; sets nsbl2 (blocks per atom),
/// nash2 (slots per atom), nast2 (offsets from 0, element N+1 the total), naf2 (functions per atom)
/// and the sixth and third words of the basis sizes. Runs after DERIV1. A basis block other than
/// s, p, sp, d, more than 36 blocks or 150 primitive slots on one atom is fatal, before any table
/// row beyond a limit is written.
SecondDerivativeSet DERIV2ND(JobState& job, const SecondDerivativeOptions& options = {});

/// The debug print of the set (print level 8): per atom its blocks (type, first function, parent,
/// first and last slot, sp offset) and its primitive slots (exponent, coefficient, l + 1, map word).
void PRINT2ND(const SecondDerivativeSet& set);

/// BLKSET2ND: appends a block of `type` made from basis block `parent` (1-based) of atom `atom`
/// (0-based) behind the atom's blocks so far: first function offset + functions + 1, first slot
/// slots + 1; then the atom's functions grow by type and its slots by the parent's primitives + skip.
/// Returns the new block's number (1-based).
int BLKSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int type, int sp_offset,
              int skip);

/// The primitive builders: the slots of `block` (1-based) of the set take the parent's primitives
/// from `source_offset` slots after the parent's first one. UP l+2 (4a^2 c), SAME l (-2a c), DOWN
/// l-2 (2c), YOYO an sp block whose s and p parts both take -2a c.
void UPSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
              int source_offset);
void SAMESET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset);
void DOWNSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset);
void YOYOSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset);

}  // namespace torvex
