#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "integrals/potential/pair_loop.hpp"

namespace torvex {

// The point-set pair loops of the grid build with a multipole far field. A primitive pair whose
// contribution the far field already carries is left out: every block pair below f that is not of
// two current-class blocks has one cut-off entry (a multipole centre and a radius) per primitive
// pair that passes the prefactor test, in the order in which the pair list visits them, and an
// entry is dropped when its radius is 0 or at most the cut-off of its centre (a centre with cut-off
// 0 drops nothing). The entries come from the cut-off file or from arrays the set-up holds in
// memory.

/// Unformatted sequential file of the cut-off entries: per screened block pair, in the order in
/// which the drivers meet them, a record of one 4-byte count n, then n 4-byte centre indices and
/// n 8-byte radii (no record for n = 0). Read forward only.
inline constexpr int multipole_cutoff_unit = 85;

/// Where the cut-off entries come from, and the cut-off of every multipole centre.
struct MultipoleCutoffs {
  std::span<const double> centre_cutoff;  // cut-off radius of centre c (1-based) at c - 1; 0: none
  int in_memory = 0;                      // mpl_in_memory: the entries are in the arrays below
  int stored = 0;                         // mpl_stored: the other layout of the positions
  int block_dim = max_blocks_per_atom;    // leading dimension of the block-pair tables
  int atoms = 0;
  std::span<const std::int32_t> counts;     // "nconnum"(bi, bj, i, j): entries of a block pair
  std::span<const std::int32_t> positions;  // "nconpoin": 1-based first entry, (bi, bj, i, j) or,
                                            // in the stored layout, (bi, bj, j)
  std::span<const std::int32_t> centres;    // "mpconl"
  std::span<const std::int32_t> radii;      // "mpircu": radii truncated to integers
};

/// The cut-off entries of the block pair in hand and the flags of the entries to leave out.
struct MultipoleEntries {
  int count = 0;  // mpl_pair_count
  std::array<std::int32_t, max_primitive_pairs> centre{};
  std::array<double, max_primitive_pairs> radius{};
  std::array<int, max_primitive_pairs> skip{};

  std::span<const int> flags() const { return {skip.data(), static_cast<std::size_t>(count)}; }
};

/// Reads the next block pair's entries from the cut-off file. An unreadable count record ends the
/// run through RDERROR(85, routine); a count outside 0..169 is fatal.
void read_multipole_entries(std::string_view routine, MultipoleEntries& entries);

/// CUTMULT: the flags of the entries read from the file; an unscreened pair keeps every entry.
void CUTMULT(bool unscreened, std::span<const double> centre_cutoff, MultipoleEntries& entries);
/// CUTMULTMEM, CUTMULTMEMST: the count and flags of block pair (bi of atom i, bj of atom j), all
/// 0-based, from the arrays in memory; the positions are indexed (bi, bj, i, j) or (bi, bj, j).
void CUTMULTMEM(bool unscreened, int i, int bi, int j, int bj, const MultipoleCutoffs& cutoffs,
                MultipoleEntries& entries);
void CUTMULTMEMST(bool unscreened, int i, int bi, int j, int bj, const MultipoleCutoffs& cutoffs,
                  MultipoleEntries& entries);

/// NCONABMUL: NCONAB (atoms i, j and blocks bi, bj, 0-based) without the flagged pairs. More than
/// 169 kept is fatal; a number of pairs passing the prefactor test other than the entry count
/// means the entries belong to another block pair, and ends the run.
int NCONABMUL(const AtomShells& i, int bi, const AtomShells& j, int bj, const MultipoleEntries& entries,
              double r2, double pair_scale, const PotentialSettings& settings, PrimitivePairs& pairs);
/// NCONAAMUL: NCONAA without the flagged pairs, with the same two checks.
int NCONAAMUL(const AtomShells& atom, int bi, int bj, const MultipoleEntries& entries,
              const PotentialSettings& settings, PrimitivePairs& pairs);

/// Block-pair density maxima of an atom pair, (bi, bj) at bi + leading_dimension * bj.
struct BlockPairDensity {
  std::span<const double> values;
  int leading_dimension = max_blocks_per_atom;
};

/// NAIMFDEN: NAIMF with the density maxima of the caller in place of the atom pair's own.
void NAIMFDEN(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
              const BlockPairDensity& density);
/// NAIMFMUL: NAIMF without the primitive pairs that the far field carries; the entries come from
/// the file unless they are in memory.
void NAIMFMUL(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
              const MultipoleCutoffs& cutoffs);
/// NAIMFMULDEN: NAIMFMUL with the caller's density maxima, taken transposed in the stored layout
/// when i <= j; the entries come from the file only when neither memory layout is in use.
void NAIMFMULDEN(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                 const MultipoleCutoffs& cutoffs, const BlockPairDensity& density);
/// NAIATMUL: NAIAT without the primitive pairs that the far field carries.
void NAIATMUL(const AtomShells& atom, const PairLoopCall& call, const MultipoleCutoffs& cutoffs);

}  // namespace torvex
