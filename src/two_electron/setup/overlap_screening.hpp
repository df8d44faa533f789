#pragma once

#include <cstdint>
#include <vector>

#include "state/job_state.hpp"
#include "two_electron/setup/build_blocks.hpp"
#include "two_electron/setup/density_vectors.hpp"

namespace torvex {

inline constexpr int pair_screening_unit = 87;

/// SUDOLAP: the overlap estimate of basis block b of atom i with basis block c of atom j,
///   max |S| over the s-s, p-s, s-p and p-p parts of sp blocks,
///   S = sum_pq c_p c_q K (a + e)^-3/2 exp(-a e R^2 / (a + e)) sqrt(n(l_p) / (4a)^l_p) sqrt(n(l_q) /
///   (4e)^l_q),
/// K = math_constants.norm_const, n(l) = norm_l_table(l + 1), the exponential 1 on one atom and 0
/// from an exponent of 70 on. For two s blocks of normalised functions it is |<i b | j c>|.
double SUDOLAP(const JobState& job, int i, int b, int j, int c);

/// The estimate the build uses for block b of i with block c of j, derivative blocks by their
/// parents; int_options(17) = 1 forces 10 for a heavy (Z > 10) atom i, and for a heavy atom j when
/// the estimate is above 1e-4. Print level 184 at 2 prints it.
double pair_overlap_estimate(const JobState& job, const BuildBlocks& blocks, int i, int b, int j, int c);

/// "psolij": the estimates of every block of atom i with every block of atom j, all ordered pairs;
/// element (b, c, i, j) of dimensions (mb, mb, natoms, natoms).
class PairOverlaps {
 public:
  PairOverlaps() = default;
  PairOverlaps(int largest_blocks, int natoms)
      : mb_(largest_blocks),
        natoms_(natoms),
        values_(to_size(largest_blocks * largest_blocks * natoms * natoms), 0.0) {}

  double operator()(int b, int c, int i, int j) const { return values_.at(index(b, c, i, j)); }
  double& operator()(int b, int c, int i, int j) { return values_.at(index(b, c, i, j)); }
  int largest_blocks() const { return mb_; }

 private:
  std::size_t index(int b, int c, int i, int j) const {
    return to_size((b - 1) + mb_ * ((c - 1) + mb_ * ((i - 1) + natoms_ * (j - 1))));
  }
  int mb_ = 0;
  int natoms_ = 0;
  std::vector<double> values_;
};

/// The estimates of one atom i with every block of every atom, as the pair screening file gives
/// them back (zero for the partners it dropped): element (b, j, c).
class PairOverlapRow {
 public:
  PairOverlapRow() = default;
  PairOverlapRow(const BuildBlocks& blocks, int atom);

  int atom() const { return atom_; }
  double operator()(int b, int j, int c) const { return values_.at(index(b, j, c)); }
  double& operator()(int b, int j, int c) { return values_.at(index(b, j, c)); }

 private:
  std::size_t index(int b, int j, int c) const {
    return to_size(start_.at(to_size(j - 1)) + (c - 1) + columns_.at(to_size(j - 1)) * (b - 1));
  }
  int atom_ = 0;
  std::vector<int> start_;    // per partner atom j
  std::vector<int> columns_;  // per partner atom j: NB(j)
  std::vector<double> values_;
};

/// PSDOLAP: the pair screening file (unit 87, rewound when open). Per atom i two records: the
/// positions of the 200 partners in the second record (0: dropped, every estimate at or below
/// 1e-6) and the count n; then, when n > 0, the n kept estimates, partner by partner, block of i
/// outer and block of j inner. A failed write of the first record ends the run (WRERROR 87, "psdolap").
void PSDOLAP(const JobState& job, const BuildBlocks& blocks);

/// RDSUDO: the next atom's record pair of unit 87 (atoms in order after a rewind). A failed or
/// inconsistent read ends the run (RDERROR 87, "rdsudo").
PairOverlapRow RDSUDO(const BuildBlocks& blocks, int atom);

/// PSDOLAPMEM: every estimate, nothing dropped.
PairOverlaps PSDOLAPMEM(const JobState& job, const BuildBlocks& blocks);

/// ICBMAX: the largest block count of an atom, derivative blocks included.
inline int ICBMAX(const BuildBlocks& blocks) {
  return blocks.largest_block_count();
}

/// The largest absolute density element of every block pair (b of i, c of j) of one atom pair,
/// derivative blocks from their parents; 1-based (b, c).
struct BlockDensityMax {
  int rows = 0;
  std::vector<double> values;
  double operator()(int b, int c) const { return values.at(to_size(b - 1 + rows * (c - 1))); }
  double& operator()(int b, int c) { return values.at(to_size(b - 1 + rows * (c - 1))); }
};

/// DENMAX: from the pair's stored density (RDDENV); int_options(302) = 302 gives 1e25 everywhere.
BlockDensityMax DENMAX(const JobState& job, const BuildBlocks& blocks, const PairDensity& pair);
/// DENMAXO: the larger of two densities' maxima, no override.
BlockDensityMax DENMAXO(const BuildBlocks& blocks, const PairDensity& first, const PairDensity& second);

/// The block maxima of every atom pair j < i (pair number p = i (i - 1) / 2 + j), element (b, c, p)
/// of dimensions (mb, mb, pairs).
class PairDensityMaxima {
 public:
  PairDensityMaxima(int largest_blocks, int natoms)
      : mb_(largest_blocks),
        values_(to_size(largest_blocks * largest_blocks * (natoms * (natoms + 1) / 2)), 0.0) {}
  double operator()(int b, int c, int p) const { return values_.at(index(b, c, p)); }
  double& operator()(int b, int c, int p) { return values_.at(index(b, c, p)); }

 private:
  std::size_t index(int b, int c, int p) const { return to_size((b - 1) + mb_ * ((c - 1) + mb_ * (p - 1))); }
  int mb_ = 0;
  std::vector<double> values_;
};

/// DENMAXMEM: the maxima of every pair of the density pair file (unit 84, rewound when open),
/// skipped pairs (rcut_table.pair_skip_flags) not read; DENMAXMEMO the same of unit 92.
PairDensityMaxima DENMAXMEM(const JobState& job, const BuildBlocks& blocks);
PairDensityMaxima DENMAXMEMO(const JobState& job, const BuildBlocks& blocks);

/// How the big-memory SCF drivers split the grid blocks into superblocks.
struct Superblocks {
  int size = 0;   // grid blocks of a superblock (Nsblok)
  int count = 0;  // superblocks (Ntimes)
  int last = 0;   // blocks of the last, partial superblock, 0 when all are full
};

/// SUPERBLOK: superblocks within 3,750,000 words (7,500,000 when int_options(303) = 303); print
/// level 201 = 201 prints them.
Superblocks SUPERBLOK(const JobState& job, int grid_blocks);

}  // namespace torvex
