/*
 * Moves one atom's per-shell blocks between kinds in the block memory by copying, adding or
 * rotating them. The four moves share one loop, which picks the shells and hands each source view
 * to a small lambda that chooses the kernel. Whether a target already exists decides between
 * adding and writing afresh in two of them; the other two always take a new block.
 */
#include "pseudospectral/scf_side/shell_block_moves.hpp"

#include "grid_kernels/column_operations.hpp"

namespace torvex {

int exchange_block_key(int layout, int a, int h, int natoms, bool per_density) {
  // Keys stay distinct only for a in 1..natoms: with natoms = 10, a = 3, h = 2 gives 13. The
  // default natoms = 0 would give every density the key a.
  if (per_density) return (h - 1) * natoms + a;
  return (2 - layout) * a + (layout - 1) * h;
}

namespace {

/// Calls move(s, source, nf) for every passing shell s (0-based) whose block (key, s + 1, kind) exists.
template <class Move>
void for_each_source(const BlockMemory& memory, int key, const ShellPass& shells, int npts, int kind,
                     Move move) {
  for (int s = 0; s < shells.shells(); ++s) {
    // A missing source is skipped without error, so its target stays as it was.
    if (!shells.passes(s) || !memory.has(key, s + 1, kind)) continue;
    const int nf = shells.functions[to_size(s)];
    move(s, ConstMatrixView(memory.find(key, s + 1, kind, nf, npts)), nf);
  }
}

}  // namespace

void CNTONI(BlockMemory& memory, int key, const ShellPass& shells, int npts, int kfrom, int kto) {
  for_each_source(memory, key, shells, npts, kfrom, [&](int s, ConstMatrixView source, int nf) {
    if (memory.has(key, s + 1, kto))
      GXBP(memory.find(key, s + 1, kto, nf, npts), source);
    else
      GXBC(memory.NEWBLK(key, s + 1, kto, nf, npts, true), source);
  });
}

void CNTODI(BlockMemory& memory, int a, const ShellPass& shells, int npts, int kto, int kfrom) {
  for_each_source(memory, a, shells, npts, kfrom, [&](int s, ConstMatrixView source, int nf) {
    // The target is not looked up first, so a repeat gives the same copy, whereas repeating CNTONI
    // adds the source again.
    GXBC(memory.NEWBLK(a, s + 1, kto, nf, npts, true), source);
  });
}

void TNTODI(BlockMemory& memory, int a, const ShellPass& shells, int npts, int kto, int kfrom,
            const PairRotation& rotation) {
  for_each_source(memory, a, shells, npts, kfrom, [&](int s, ConstMatrixView source, int nf) {
    const MatrixView target = memory.NEWBLK(a, s + 1, kto, nf, npts, true);
    if (nf == 1)
      GXBC(target, source);
    else
      GXBTD(nf, source, target, rotation);
  });
}

void TDITON(BlockMemory& memory, int key, const ShellPass& shells, int npts, int kfrom, int kto,
            const PairRotation& rotation) {
  for_each_source(memory, key, shells, npts, kfrom, [&](int s, ConstMatrixView source, int nf) {
    // Unlike TNTODI, one-function shells get no branch of their own here.
    if (memory.has(key, s + 1, kto))
      GXBTMI(nf, source, memory.find(key, s + 1, kto, nf, npts), rotation);
    else
      GXBTM(nf, source, memory.NEWBLK(key, s + 1, kto, nf, npts, true), rotation);
  });
}

void IGEN0T(BlockMemory& memory, int kind, int a, int shells) {
  memory.IGEN0TXX(kind, a, 1, shells);
}

void IGEN0TX(BlockMemory& memory, int kind, int layout, int a, int h, int shells) {
  // Under layout 1 h drops out, so the blocks forgotten are the same for every density.
  memory.IGEN0TXX(kind, exchange_block_key(layout, a, h), 1, shells);
}

}  // namespace torvex
