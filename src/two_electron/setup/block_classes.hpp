#pragma once

#include <cstdint>
#include <vector>

#include "state/job_state.hpp"
#include "two_electron/setup/build_blocks.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

/// A table of one integer per block of every atom, (atom, block) 1-based, derivative blocks
/// included.
class BlockTable {
 public:
  BlockTable() = default;
  explicit BlockTable(const BuildBlocks& blocks);

  std::int32_t operator()(int a, int b) const { return rows_.at(to_size(a - 1)).at(to_size(b - 1)); }
  std::int32_t& operator()(int a, int b) { return rows_.at(to_size(a - 1)).at(to_size(b - 1)); }

 private:
  std::vector<std::vector<std::int32_t>> rows_;
};

/// The angular flags: 1 for the blocks of high angular momentum (high_angular_block).
using AngularFlags = BlockTable;

/// TOSSER: the angular flags of every block; a derivative block takes its parent's function count.
AngularFlags TOSSER(const JobState& job, const BuildBlocks& blocks);

/// The class word of a grid type (its class count, 1 or 2) and the class level of every block: a
/// block takes part in class pass i when its level is at least i.
struct GridAtomTable {
  int class_word = 0;
  BlockTable levels;
};

/// KLASSET: level 1 for the blocks whose block set number (block_set_tables.ksbl) is non-zero, the
/// class word for the others. A grid type outside 1..10 ends the run.
GridAtomTable KLASSET(const JobState& job, const BuildBlocks& blocks, int grid_type);

/// The atom row of one atom A: its J, K or density values against every block of the molecule.
/// For every atom k, every basis block c of k and every basis block b of A (b fastest) one slot: a
/// leading word, then the nf(A, b) x nf(k, c) sub-block by columns.
class AtomRow {
 public:
  AtomRow() = default;
  AtomRow(const BuildBlocks& blocks, int row_atom);

  int atom() const { return atom_; }
  /// L(A): the words of the row.
  int length() const { return length_; }
  /// The 1-based position of the leading word of slot (block b of A, block c of atom k); the
  /// sub-block starts one word later.
  int offset(int b, int c, int k) const {
    return slot_groups_.at(to_size(group_start_.at(to_size(k - 1)) + c - 1)) + (b - 1) +
           nf_k_.at(to_size(group_start_.at(to_size(k - 1)) + c - 1)) * prefix_.at(to_size(b - 1));
  }

 private:
  int atom_ = 0;
  int length_ = 0;
  std::vector<int> group_start_;  // per atom k: its first (k, c) group
  std::vector<int> slot_groups_;  // per (k, c): the position of the slot of A's block 1
  std::vector<int> nf_k_;         // per (k, c): nf(k, c)
  std::vector<int> prefix_;       // per block b of A: the functions of A's blocks before b
};

/// BLIND: the row layout of atom A.
inline AtomRow BLIND(const BuildBlocks& blocks, int row_atom) {
  return {blocks, row_atom};
}

/// The accumulator lengths and offsets of a J/K build (HAMPOINT). The nham rows of one atom lie
/// one after the other, L(A) apart.
struct JkHamPointers {
  long long total_length = 0;             // all atoms and Hamiltonians (on disk: largest L x nham)
  long long one_ham_length = 0;           // all atoms, one Hamiltonian (on disk: largest L)
  int largest_row = 0;                    // the largest L(A)
  std::vector<long long> all_ham_offset;  // per atom (0-based entry of atom 1), 0-based words
  std::vector<long long> one_ham_offset;  // per atom
};

/// HAMPOINT: the lengths and offsets for nham Hamiltonians; with the rows on disk (unit 80) the
/// lengths hold one atom only, the offsets stay as computed.
JkHamPointers HAMPOINT(const BuildBlocks& blocks, int nham, bool rows_on_disk);

/// LISTJKN: the requests of an SCF program, labels counted from flags.jk_result_label_base:
/// the closed-shell J and K of orbitals 1..m (m the core orbital count) under base + 1 and
/// base + 2, then with more than one Hamiltonian the J and K of every further occupied orbital t
/// under base + 2g - 1 and base + 2g, g its shell; each only when `wanted` asks for it. Without
/// closed-shell orbitals the strips base + 1 .. base + 4 are stored as zero matrices. More than 300
/// requests end the run (" error in jklist ").
JkRequestList LISTJKN(JobState& job, const JkWanted& wanted);

}  // namespace torvex
