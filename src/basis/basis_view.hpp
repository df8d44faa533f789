#pragma once

#include <cstdint>
#include <vector>

#include "basis/block.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// Element (atom, block), both 1-based, of a 200 x 36 shell table (atom fastest).
inline std::int32_t& shell_entry(FixedTable<std::int32_t, max_atoms, max_atom_blocks>& table, int atom,
                                 int block) {
  return table(static_cast<std::size_t>(atom), static_cast<std::size_t>(block));
}
inline std::int32_t shell_entry(const FixedTable<std::int32_t, max_atoms, max_atom_blocks>& table, int atom,
                                int block) {
  return table(static_cast<std::size_t>(atom), static_cast<std::size_t>(block));
}
/// The number of basis functions on the atoms before `atom` (0-based), nast of the tables, summed
/// from the per-atom counts naf.
int basis_function_offset(const JobState& job, int atom);

/// The angular code l + 1 of a plain shell of `functions` Cartesian components, 0 when no shell
/// has that many (4, an sp block, included).
int type_lcode(int functions);

/// The 0-based view over the job's shell tables: blocks of one atom as the integral code sees
/// them, atoms numbered from 0.
class BasisView {
 public:
  explicit BasisView(const JobState& job) : job_(job) {}

  int atoms() const { return job_.sizes.natoms; }
  /// The basis blocks (1..nsbl) of an atom.
  std::vector<Block> blocks(int atom) const;
  /// The derivative-set blocks (nsbl+1..nsbl1) of an atom; their first_function counts over the
  /// whole function list, derivative functions after the nbf basis functions.
  std::vector<Block> derivative_blocks(int atom) const;
  /// Blocks first..last (1-based, inclusive) of an atom.
  std::vector<Block> block_range(int atom, int first, int last) const;

 private:
  const JobState& job_;
};

}  // namespace torvex
