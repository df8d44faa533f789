/*
 * Turns the block bookkeeping of BuildBlocks into the per-block tables, row layout and accumulator
 * lengths of a J/K build, and lists the J and K matrices wanted. AtomRow fixes where a sub-block
 * sits in its atom's row, and HAMPOINT sums those row lengths, so both must be given the same
 * blocks. The block tables cover derivative blocks; the rows hold basis blocks only.
 */
#include "two_electron/setup/block_classes.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/tables/angular_rule.hpp"

namespace torvex {

BlockTable::BlockTable(const BuildBlocks& blocks) {
  for (int a = 1; a <= blocks.atoms(); ++a) rows_.emplace_back(to_size(blocks.blocks(a)), 0);
}

AngularFlags TOSSER(const JobState& job, const BuildBlocks& blocks) {
  AngularFlags flags(blocks);
  for (int a = 1; a <= blocks.atoms(); ++a) {
    const int z = job.atom_geometry.atomic_number(to_size(a));
    for (int b = 1; b <= blocks.blocks(a); ++b)
      flags(a, b) = high_angular_block(blocks.functions(a, blocks.parent(a, b)), z) ? 1 : 0;
  }
  return flags;
}

GridAtomTable KLASSET(const JobState& job, const BuildBlocks& blocks, int grid_type) {
  if (grid_type < 1 || grid_type > 10) fatal(" klasset: grid type ", grid_type, " is not one of 1 to 10");
  GridAtomTable table{job.grid_types.class_count(to_size(grid_type)), BlockTable(blocks)};
  // With class word 2, a block whose ksbl is 0 gets level 2 and joins passes 1 and 2, while one
  // with a non-zero ksbl joins pass 1 alone.
  for (int a = 1; a <= blocks.atoms(); ++a)
    for (int b = 1; b <= blocks.blocks(a); ++b)
      table.levels(a, b) = job.block_set_tables.ksbl(to_size(a), to_size(b)) != 0 ? 1 : table.class_word;
  return table;
}

AtomRow::AtomRow(const BuildBlocks& blocks, int row_atom) : atom_(row_atom) {
  int functions = 0;
  for (int b = 1; b <= blocks.basis_blocks(row_atom); ++b) {
    prefix_.push_back(functions);
    functions += blocks.functions(row_atom, b);
  }
  // Example: a row atom with blocks of 1 and 3 functions, against a block of 3, uses 2 + 3 * 4 =
  // 14 words. Slot 1 starts at word 1 and slot 2 at word 1 + 1 + 3 * 1 = 5, which is what offset()
  // computes from the group start and prefix_.
  int pos = 0;
  for (int k = 1; k <= blocks.atoms(); ++k) {
    group_start_.push_back(static_cast<int>(slot_groups_.size()));
    for (int c = 1; c <= blocks.basis_blocks(k); ++c) {
      slot_groups_.push_back(pos + 1);
      nf_k_.push_back(blocks.functions(k, c));
      pos += blocks.basis_blocks(row_atom) + blocks.functions(k, c) * functions;
    }
  }
  length_ = pos;
}

JkHamPointers HAMPOINT(const BuildBlocks& blocks, int nham, bool rows_on_disk) {
  JkHamPointers p;
  for (int a = 1; a <= blocks.atoms(); ++a) {
    const int length = BLIND(blocks, a).length();
    p.largest_row = std::max(p.largest_row, length);
    p.all_ham_offset.push_back(p.total_length);
    p.one_ham_offset.push_back(p.one_ham_length);
    // The cast precedes the product, so nham times the row length is formed in 64 bits.
    p.total_length += static_cast<long long>(nham) * length;
    p.one_ham_length += length;
  }
  if (rows_on_disk) {
    p.one_ham_length = p.largest_row;
    p.total_length = static_cast<long long>(p.largest_row) * nham;
  }
  return p;
}

JkRequestList LISTJKN(JobState& job, const JkWanted& wanted) {
  JkRequestList list;
  const int base = job.flags.jk_result_label_base;
  const int m = job.orbital_counts.core;
  int needed = 0;
  auto request = [&](const JkRequest& r) {
    // Counted before the add, so the message includes the request that did not fit.
    ++needed;
    if (!list.add(r)) fatal(" error in jklist ", needed, 150);
  };
  if (m > 0) {
    if (wanted.coulomb > 0) request({jkty_density_matrix, JkKind::coulomb, base + 1, 1, m});
    if (wanted.exchange > 0) request({jkty_density_matrix, JkKind::exchange, base + 2, 1, m});
  }
  if (job.sizes.density_count > 1) {
    for (int t = m + 1; t <= job.orbital_counts.occupied; ++t) {
      // Orbitals of one shell share their labels: shell 2 puts J under base + 3 and K under base +
      // 4 for each of its orbitals.
      const int g = job.gvb_shell_tables.shell_of_orbital(to_size(t));
      if (wanted.coulomb > 0) request({jkty_orbital_range, JkKind::coulomb, base + 2 * g - 1, t, t});
      if (wanted.exchange > 0) request({jkty_orbital_range, JkKind::exchange, base + 2 * g, t, t});
    }
  }
  if (m == 0) {
    int nbf = job.sizes.nbf;
    WorkArray<double> zero("jk zero ", static_cast<std::int64_t>(nbf) * nbf);
    std::fill(zero.span().begin(), zero.span().end(), 0.0);
    for (int label = base + 1; label <= base + 4; ++label) {
      int rows = nbf, columns = nbf;
      WRSTRIP(job, rows, columns, label, 0, zero.span());
    }
  }
  return list;
}

}  // namespace torvex
