#pragma once

#include <vector>

#include "state/job_state.hpp"

namespace torvex {

/// The block bookkeeping of the J/K build's set-up, read once from the job's shell tables. Atoms
/// and blocks are 1-based as the stored tables and the files of the build number them.
///
/// Atom a has basis_blocks(a) basis blocks (NB0) and blocks(a) blocks in all (NB): the derivative
/// blocks, when the derivative basis is in force, follow the basis blocks. Block b has functions(a, b)
/// functions (1 s, 3 p, 4 sp, 6 d, 10 f, ...); a derivative block has a parent basis block.
class BuildBlocks {
 public:
  explicit BuildBlocks(const JobState& job);

  int atoms() const { return static_cast<int>(atoms_.size()); }
  int basis_blocks(int a) const { return atom(a).basis_blocks; }
  int blocks(int a) const { return static_cast<int>(atom(a).functions.size()); }
  int functions(int a, int b) const { return atom(a).functions.at(static_cast<std::size_t>(b - 1)); }
  /// The basis block that block b stands for: b itself, or a derivative block's parent.
  int parent(int a, int b) const { return atom(a).parent.at(static_cast<std::size_t>(b - 1)); }
  bool is_derivative(int a, int b) const { return b > basis_blocks(a); }
  /// The basis functions on the atoms before a (F0).
  int first_function(int a) const { return atom(a).first_function; }
  /// The functions of atom a before its basis block b (off).
  int block_offset(int a, int b) const { return atom(a).offsets.at(static_cast<std::size_t>(b - 1)); }
  /// The basis functions of atom a.
  int atom_functions(int a) const { return atom(a).function_count; }
  /// The largest number of blocks on one atom, derivative blocks included (0 without atoms).
  int largest_block_count() const;

 private:
  struct Atom {
    int basis_blocks = 0;
    int first_function = 0;
    int function_count = 0;
    std::vector<int> functions;
    std::vector<int> parent;
    std::vector<int> offsets;  // basis blocks only
  };
  const Atom& atom(int a) const { return atoms_.at(static_cast<std::size_t>(a - 1)); }

  std::vector<Atom> atoms_;
};

}  // namespace torvex
