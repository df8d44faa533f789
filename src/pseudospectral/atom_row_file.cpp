/*
 * Keeps the J and K rows of a build on disk and pages them through memory one atom at a time.
 * rows() hands out a writable matrix; asking for another atom makes load() call flush(), which
 * packs the held matrices into their records and writes them, before the new atom is read. RUNDRY
 * flushes too, then adds the records of all atoms into one full matrix. The records must exist
 * before the first load, which ZEROJK sees to.
 */
#include "pseudospectral/atom_row_file.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "storage/work_files.hpp"

namespace torvex {

AtomRowFile::AtomRowFile(const BuildBlocks& blocks, int nham)
    : blocks_(blocks), natoms_(blocks.atoms()), nham_(nham), nbf_(0) {
  int largest = 0;
  for (int a = 1; a <= natoms_; ++a) {
    layouts_.push_back(BLIND(blocks, a));
    largest = std::max(largest, layouts_.back().length());
    nbf_ += blocks.atom_functions(a);
  }
  // The file is set up after the loop because it needs the longest row of all atoms; shorter rows
  // use only part of that length.
  INITIO2(largest);
  records_.resize(to_size(2 * nham));
  matrices_.resize(to_size(2 * nham));
}

// Call it with no atom held. It writes to the file without touching `held_`, so a later flush
// would put the held rows back over the zeros.
void AtomRowFile::ZEROJK() {
  for (int a = 0; a < natoms_; ++a) {
    const std::vector<double> zero(to_size(layouts_[to_size(a)].length()), 0.0);
    for (int h = 1; h <= nham_; ++h)
      for (const bool coulomb : {true, false}) WRVECD(unit_number, zero, record(a, h, coulomb));
  }
}

// Slot (block k of a, block e of atom c) holds rows of k's functions against the columns of e's,
// by columns: `copy` takes each slot's offset in the row, and its place and size in the matrix.
template <class Copy>
void AtomRowFile::for_each_slot(int a, Copy copy) const {
  // The atom is 0-based here and in `layouts_`, but 1-based in `blocks_`, hence a + 1. The row
  // place passed to `copy` counts from the atom's first function, the column place from the
  // molecule's first.
  const AtomRow& layout = layouts_[to_size(a)];
  for (int c = 1; c <= natoms_; ++c)
    for (int e = 1; e <= blocks_.basis_blocks(c); ++e)
      for (int k = 1; k <= blocks_.basis_blocks(a + 1); ++k)
        copy(to_size(layout.offset(k, e, c)), to_size(blocks_.block_offset(a + 1, k)),
             to_size(blocks_.first_function(c) + blocks_.block_offset(c, e)),
             to_size(blocks_.functions(a + 1, k)), to_size(blocks_.functions(c, e)));
}

void AtomRowFile::unpack(int a, const std::vector<double>& row, MatrixView m) const {
  for_each_slot(a, [&](std::size_t offset, std::size_t r0, std::size_t c0, std::size_t nk, std::size_t ne) {
    // The sub-block is stored by columns: with nk = 3, element i = 1, j = 2 is at offset + 7.
    for (std::size_t j = 0; j < ne; ++j)
      for (std::size_t i = 0; i < nk; ++i) m(r0 + i, c0 + j) = row[offset + i + nk * j];
  });
}

// Fills only the slots, so `row` must be the record that load() read: the leading words between
// the slots go back to the file unchanged.
void AtomRowFile::pack(int a, ConstMatrixView m, std::vector<double>& row) const {
  for_each_slot(a, [&](std::size_t offset, std::size_t r0, std::size_t c0, std::size_t nk, std::size_t ne) {
    for (std::size_t j = 0; j < ne; ++j)
      for (std::size_t i = 0; i < nk; ++i) row[offset + i + nk * j] = m(r0 + i, c0 + j);
  });
}

void AtomRowFile::load(int a) {
  // The buffers are reused for the new atom, so rows still held must reach the file first.
  flush();
  const int length = layouts_[to_size(a)].length(), functions = blocks_.atom_functions(a + 1);
  for (int h = 1; h <= nham_; ++h)
    for (const bool coulomb : {true, false}) {
      // J and K alternate within each Hamiltonian: h = 2 has J in slot 2 and K in slot 3. rows()
      // and flush() use the same rule.
      const std::size_t slot = to_size(2 * (h - 1) + (coulomb ? 0 : 1));
      records_[slot].resize(to_size(length));
      RDVECD(unit_number, records_[slot], record(a, h, coulomb));
      matrices_[slot].assign(to_size(functions) * to_size(nbf_), 0.0);
      unpack(a, records_[slot], MatrixView(matrices_[slot].data(), to_size(functions), to_size(nbf_)));
    }
  held_ = a;
}

MatrixView AtomRowFile::rows(int a, int h, bool coulomb) {
  // All Hamiltonians, J and K, are loaded together, so views of one atom can be used side by side.
  // Asking for another atom refills the buffers and ends the use of earlier views.
  if (held_ != a) load(a);
  const std::size_t slot = to_size(2 * (h - 1) + (coulomb ? 0 : 1));
  return {matrices_[slot].data(), to_size(blocks_.atom_functions(a + 1)), to_size(nbf_)};
}

int AtomRowFile::atom_of(int f) const {
  // Searches down from the last atom to the first one met that starts at or before f. With first
  // functions 0, 5 and 9, f = 7 gives atom 1.
  int a = natoms_ - 1;
  while (a > 0 && first_function(a) > f) --a;
  return a;
}

void AtomRowFile::flush() {
  if (held_ < 0) return;
  const auto functions = to_size(blocks_.atom_functions(held_ + 1));
  for (int h = 1; h <= nham_; ++h)
    for (const bool coulomb : {true, false}) {
      const std::size_t slot = to_size(2 * (h - 1) + (coulomb ? 0 : 1));
      pack(held_, ConstMatrixView(matrices_[slot].data(), functions, to_size(nbf_)), records_[slot]);
      WRVECD(unit_number, records_[slot], record(held_, h, coulomb));
    }
  // With no atom marked as held, the next rows() reads from the file again, even for the same
  // atom. Changes made through an old view after this point are not written.
  held_ = -1;
}

void FINC(int nk, int ne, std::size_t r0, std::size_t c0, MatrixView a, std::span<const double> s) {
  for (std::size_t j = 0; j < to_size(ne); ++j)
    for (std::size_t i = 0; i < to_size(nk); ++i) a(r0 + i, c0 + j) += s[i + to_size(nk) * j];
}

void BLINC1(int n, int m, std::span<double> a, std::span<const double> b) {
  const std::size_t count = to_size(n) * to_size(m);
  if (a.size() < count || b.size() < count)
    fatal(" blinc1: blocks of", a.size(), "and", b.size(), "for", count);
  for (std::size_t x = 0; x < count; ++x) a[x] += b[x];
}

void AtomRowFile::RUNDRY(MatrixView m, int h, bool coulomb) {
  // Additions still in memory must be on file before the records are read, or the sum would miss
  // them.
  flush();
  for (int a = 0; a < natoms_; ++a) {
    std::vector<double> row(to_size(layouts_[to_size(a)].length()));
    RDVECD(unit_number, row, record(a, h, coulomb));
    // Slots give rows within the atom; adding its first function turns them into rows of the full
    // matrix.
    const auto first = to_size(blocks_.first_function(a + 1));
    for_each_slot(a, [&](std::size_t offset, std::size_t r0, std::size_t c0, std::size_t nk, std::size_t ne) {
      FINC(static_cast<int>(nk), static_cast<int>(ne), first + r0, c0, m,
           std::span<const double>(row).subspan(offset, nk * ne));
    });
  }
}

}  // namespace torvex
