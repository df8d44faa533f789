#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"

// The paged block memory of one grid-block image. Every per-point array of the build (the R and
// Q columns of a basis block, density products, exchange intermediates, per-point vectors) is a
// block of 128 rows by ncol columns, found again by (first index, second index, kind): first an
// atom, a Hamiltonian or atom + natom (h - 1); second a block of an atom, or 1; kind what it holds
// (1 R, 2 Q, 3-8 density products, 9-14 exchange intermediates, 41-50 Coulomb vectors, 51-55
// density-product vectors, ...). Blocks are bump-allocated from pages of 128 W reals and released
// in bulk: the temporary pool (kinds 15-20, 27-30, 37-40) after each pair step, the image pool
// after each image.
namespace torvex {

inline constexpr int block_rows = 128;
inline constexpr int block_first_indices = 350;
inline constexpr int block_second_indices = 36;
inline constexpr int block_kinds = 80;
inline constexpr int pool_page_limit = 1000;

enum class BlockPool { temporary = 0, image = 1 };

class BlockMemory {
 public:
  /// Pages of 128 x `page_width` reals (integral_flags word 1); `natoms` and `nham` size the
  /// part of the table that each image clears. The kind flags are set (SETIGENT).
  BlockMemory(int page_width, int natoms, int nham);

  /// NEWBLK: a block of 128 x ncol reals for (i, j, kind), replacing any earlier entry; with
  /// `keep` false rows 0 .. npts - 1 are cleared. A block wider than a page takes a page of its
  /// own width. An index outside the table ends the run.
  MatrixView NEWBLK(int i, int j, int kind, int ncol, int npts, bool keep);
  /// The block of (i, j, kind) as npts x ncol, or a view of no columns when it is absent.
  MatrixView find(int i, int j, int kind, int ncol, int npts) const;
  bool has(int i, int j, int kind) const { return entry(i, j, kind) != nullptr; }

  /// SETIGENT: the pool of every kind.
  void SETIGENT();
  /// IGENT0: empty both pools and the table, for a new image. The table is cleared for the first
  /// indices 1 .. min(max(nham, natoms), 350), or max(nham, 2 natoms) with open-shell rows.
  void IGENT0();
  /// Open-shell orbital densities (hamiltonian_switches word 3 set, int_options(412) not holding
  /// its own number) key their blocks by atom + natoms (h - 1) up to twice the atoms.
  void set_open_shell_rows(bool on) { open_shell_rows_ = on; }
  /// KILLSV: release every page of the image pool.
  void KILLSV() { release_above(BlockPool::image, 0); }
  /// SVTMP: the temporary pool's mark := its page count (set) or 0.
  void SVTMP(bool set);
  /// KILLTMP: release the temporary pool's pages above its mark.
  void KILLTMP() { release_above(BlockPool::temporary, pools_[0].mark); }
  /// GETLAST: the image pool's mark := its page count, and its current page closed.
  void GETLAST();
  /// KILLSP: release the image pool's pages above its mark.
  void KILLSP() { release_above(BlockPool::image, pools_[1].mark); }
  /// NEWPAGE: a page of n reals as the next page of `pool`, not made current.
  void NEWPAGE(BlockPool pool, std::int64_t n);
  /// IGEN0TXX: forget the blocks (atom + natom (h - 1), b, kind) of the `blocks` blocks of atom.
  void IGEN0TXX(int kind, int atom, int h, int blocks);

  /// SUMGBYBL2: for kinds 9 .. 14 the sums of squares of the blocks (h, b, kind) of the blocks b
  /// of one atom (block_sizes[b] functions each, npts rows), for h = 1 .. nham: per block at
  /// `level` 4 (" sum gbybl "), per Hamiltonian at 3 (" sum gbybl-ham "), per kind at 2
  /// (" sum gbybl-tot/ia "), list-directed; `atom` 1-based as printed.
  void SUMGBYBL2(int atom, int npts, std::span<const int> block_sizes, int level) const;
  /// CMPBL: the blocks (atom, b, k1) and (atom, b, k2) of every block b of an atom compared by
  /// their sums of squares (0 for an absent block); where they differ by more than 1e-12 both are
  /// written, (2X,A,4I6,E20.12): atom, b, kind, the block's handle and its sum.
  void CMPBL(int npts, int k1, int k2, int atom, std::span<const int> block_sizes) const;
  /// The work handle of a block: its page's handle plus its word offset in the page; 0 if absent.
  WorkHandle handle(int i, int j, int kind) const;

  BlockPool pool_of(int kind) const { return kind_pool_.at(to_size(kind - 1)); }
  int pages(BlockPool pool) const { return static_cast<int>(pools_[static_cast<int>(pool)].pages.size()); }

 private:
  struct Pool {
    std::vector<WorkArray<double>> pages;
    double* position = nullptr;
    std::int64_t free_words = 0;
    int mark = 0;
  };
  double* const& entry(int i, int j, int kind) const;
  double*& entry(int i, int j, int kind);
  WorkArray<double>& add_page(Pool& pool, std::int64_t words);
  void release_above(BlockPool pool, int mark);

  int page_width_;
  int natoms_;
  int nham_;
  bool open_shell_rows_ = false;
  std::array<Pool, 2> pools_;
  std::array<BlockPool, block_kinds> kind_pool_{};
  std::vector<double*> table_;
  // The table indices NEWBLK has set since they were last cleared: IGENT0 clears these alone,
  // where a sweep over the whole cleared part (80 kinds x 36 blocks x the rows) would cost more
  // than many a small image's products.
  std::vector<std::size_t> set_entries_;
};

}  // namespace torvex
