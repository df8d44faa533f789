/*
 * Hands out 128-row blocks from two pools of pages and finds them again through one flat pointer
 * table keyed by first index, block and kind. The kind picks the pool, NEWBLK carves the block
 * from that pool's current page and records its address, and find wraps the address in a view.
 * Releasing pages leaves the table as it is, so a key whose page is gone must go through NEWBLK
 * again before it is read; IGENT0 and IGEN0TXX are what empty entries.
 */
#include "pseudospectral/block_memory.hpp"

#include <algorithm>
#include <cmath>

#include "grid_kernels/column_operations.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

// The first index runs fastest: (2, 3, 1) gives 1 + 350 * 2 = 701, and 701 % 350 = 1 recovers i -
// 1, which IGENT0 relies on.
std::size_t table_index(int i, int j, int kind) {
  return to_size((i - 1) + block_first_indices * ((j - 1) + block_second_indices * (kind - 1)));
}

// Must run before table_index, where an excess index would alias another key: (351, 1, 1) lands on
// the slot of (1, 2, 1).
void check_index(int i, int j, int kind) {
  if (i < 1 || i > block_first_indices) fatal(" block index out of range in newblk, i=", i);
  if (j < 1 || j > block_second_indices) fatal(" block index out of range in newblk, j=", j);
  if (kind < 1 || kind > block_kinds) fatal(" block kind out of range in newblk, k=", kind);
}

}  // namespace

BlockMemory::BlockMemory(int page_width, int natoms, int nham)
    : page_width_(std::max(page_width, 1)),
      natoms_(natoms),
      nham_(nham),
      table_(to_size(block_first_indices * block_second_indices * block_kinds), nullptr) {
  SETIGENT();
}

// Const protects the table slot, not the reals behind it, so the const find can still return a
// writable view.
double* const& BlockMemory::entry(int i, int j, int kind) const {
  check_index(i, j, kind);
  return table_[table_index(i, j, kind)];
}
double*& BlockMemory::entry(int i, int j, int kind) {
  check_index(i, j, kind);
  return table_[table_index(i, j, kind)];
}

void BlockMemory::SETIGENT() {
  kind_pool_.fill(BlockPool::image);
  for (int k : {15, 16, 17, 18, 19, 20, 27, 28, 29, 30, 37, 38, 39, 40})
    kind_pool_[to_size(k - 1)] = BlockPool::temporary;
}

WorkArray<double>& BlockMemory::add_page(Pool& pool, std::int64_t words) {
  if (static_cast<int>(pool.pages.size()) >= pool_page_limit) fatal(" More than 1000 pages of memory in scf");
  return pool.pages.emplace_back("new page", words);
}

MatrixView BlockMemory::NEWBLK(int i, int j, int kind, int ncol, int npts, bool keep) {
  double*& slot = entry(i, j, kind);
  Pool& pool = pools_[static_cast<int>(pool_of(kind))];
  const std::int64_t words = std::int64_t{block_rows} * ncol;
  // The tail of the old page is abandoned: with width 10, a 6-column block leaves 512 of 1280
  // reals, too few for a second one.
  if (pool.free_words < words) {
    const std::int64_t page = std::int64_t{block_rows} * std::max(page_width_, ncol);
    pool.position = add_page(pool, page).data();
    pool.free_words = page;
  }
  double* block = pool.position;
  pool.position += words;
  pool.free_words -= words;
  // Tested before the slot is overwritten, so replacing a live entry does not list it twice.
  if (slot == nullptr) set_entries_.push_back(table_index(i, j, kind));
  slot = block;
  MatrixView view(block, to_size(npts), to_size(ncol), block_rows);
  // Rows from npts up to 128 keep whatever the page held.
  if (!keep)
    for (std::size_t c = 0; c < view.columns(); ++c) std::ranges::fill(view.column(c), 0.0);
  return view;
}

MatrixView BlockMemory::find(int i, int j, int kind, int ncol, int npts) const {
  double* block = entry(i, j, kind);
  if (block == nullptr) return {};
  return {block, to_size(npts), to_size(ncol), block_rows};
}

void BlockMemory::IGENT0() {
  for (Pool& pool : pools_) {
    pool.pages.clear();
    pool.position = nullptr;
    pool.free_words = 0;
    pool.mark = 0;
  }
  const int rows = open_shell_rows_ ? 2 * natoms_ : natoms_;
  const int clear = std::min(std::max(nham_, rows), block_first_indices);
  // Every entry that is not null was set by NEWBLK and is listed; one outside the cleared rows
  // stays set, and listed.
  std::erase_if(set_entries_, [&](std::size_t index) {
    // An entry already nulled by IGEN0TXX is dropped from the list here.
    if (static_cast<int>(index % block_first_indices) >= clear) return table_[index] == nullptr;
    table_[index] = nullptr;
    return true;
  });
}

// The current page stays open, so blocks made next may share a page below the mark and outlive
// KILLTMP.
void BlockMemory::SVTMP(bool set) {
  pools_[0].mark = set ? static_cast<int>(pools_[0].pages.size()) : 0;
}

void BlockMemory::GETLAST() {
  pools_[1].mark = static_cast<int>(pools_[1].pages.size());
  // Forces the next image block onto a page above the mark, where KILLSP can release it.
  pools_[1].free_words = 0;
}

void BlockMemory::NEWPAGE(BlockPool pool, std::int64_t n) {
  add_page(pools_[static_cast<int>(pool)], n);
}

void BlockMemory::IGEN0TXX(int kind, int atom, int h, int blocks) {
  for (int b = 1; b <= blocks; ++b) entry(atom + natoms_ * (h - 1), b, kind) = nullptr;
}

WorkHandle BlockMemory::handle(int i, int j, int kind) const {
  const double* block = entry(i, j, kind);
  if (block == nullptr) return 0;
  for (const Pool& pool : pools_)
    for (const WorkArray<double>& page : pool.pages)
      if (block >= page.data() && block < page.data() + page.size())
        return page.handle() + (block - page.data());
  return 0;
}

// Blocks are keyed by h; `atom` is only printed.
void BlockMemory::SUMGBYBL2(int atom, int npts, std::span<const int> block_sizes, int level) const {
  for (int k = 9; k <= 14; ++k) {
    double total = 0;
    for (int h = 1; h <= nham_; ++h) {
      double ham_sum = 0;
      for (int b = 1; b <= static_cast<int>(block_sizes.size()); ++b) {
        if (!has(h, b, k)) continue;
        const double s = SUMBLK(find(h, b, k, block_sizes[to_size(b - 1)], npts));
        if (level >= 4) out().list(" sum gbybl ", k, atom, h, b, s);
        ham_sum += s;
      }
      if (level >= 3) out().list(" sum gbybl-ham ", k, atom, h, ham_sum);
      total += ham_sum;
    }
    if (level >= 2) out().list(" sum gbybl-tot/ia ", k, atom, total);
  }
}

void BlockMemory::CMPBL(int npts, int k1, int k2, int atom, std::span<const int> block_sizes) const {
  for (int b = 1; b <= static_cast<int>(block_sizes.size()); ++b) {
    const int nf = block_sizes[to_size(b - 1)];
    const double s1 = has(atom, b, k1) ? SUMBLK(find(atom, b, k1, nf, npts)) : 0.0;
    const double s2 = has(atom, b, k2) ? SUMBLK(find(atom, b, k2, nf, npts)) : 0.0;
    // A NaN sum fails this test and is therefore printed.
    if (std::abs(s1 - s2) <= 1.0e-12) continue;
    out().format("(2X,A,4I6,E20.12)", " sum-1 gbybl-bl ", atom, b, k1, handle(atom, b, k1), s1);
    out().format("(2X,A,4I6,E20.12)", " sum-2 gbybl-bl ", atom, b, k2, handle(atom, b, k2), s2);
  }
}

void BlockMemory::release_above(BlockPool which, int mark) {
  Pool& pool = pools_[static_cast<int>(which)];
  // The mark can exceed the page count, as when KILLSV follows GETLAST.
  if (static_cast<int>(pool.pages.size()) > mark)
    pool.pages.erase(pool.pages.begin() + mark, pool.pages.end());
  // The position may point into an erased page, so the next block must open a new one.
  pool.free_words = 0;
}

}  // namespace torvex
