#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "integrals/potential/point_set_driver.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/build_blocks.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

// The density of a J/K build in the two forms the grid code reads:
// - density pair files (unit 84, and 92 for a second density): for every atom pair (i, j), j <= i,
//   the blocks with an element above "D matrix..", doubled where one block stands for both
//   orders, rotated into the pair's bond frame when the potential integrals work there;
// - density rows: one atom row per atom (AtomRow), each slot's leading word the mean absolute
//   value of its sub-block.

inline constexpr int density_pair_unit = 84;
inline constexpr int second_density_pair_unit = 92;

/// The stored density blocks of one atom pair (i, j): index(b, c) is the 1-based position in
/// `values` of block b of i with block c of j (derivative blocks included in the index, never
/// stored), 0 when the block is not stored. Sized from the basis: any pair fits.
struct PairDensity {
  int first_atom = 0;
  int second_atom = 0;
  int rows = 0;                     // NB(i)
  int columns = 0;                  // NB(j)
  std::vector<std::int32_t> index;  // (b, c), b fastest
  std::vector<double> values;

  std::int32_t& at(int b, int c) { return index.at(to_size(b - 1 + rows * (c - 1))); }
  std::int32_t at(int b, int c) const { return index.at(to_size(b - 1 + rows * (c - 1))); }
  /// The stored block (b, c), nf(i, b) x nf(j, c) by columns; empty when it is not stored.
  std::span<const double> block(int b, int c, int size) const {
    const int p = at(b, c);
    return p == 0 ? std::span<const double>{}
                  : std::span<const double>(values).subspan(to_size(p - 1), to_size(size));
  }
};

/// "inden": the pair-density index of every stored atom pair, under (b, c, i, j) and mirrored under
/// (c, b, j, i); dimensions (mb, mb, natoms, natoms), mb the largest block count.
class DensityIndex {
 public:
  DensityIndex() = default;
  DensityIndex(int largest_blocks, int natoms)
      : mb_(largest_blocks),
        natoms_(natoms),
        values_(to_size(largest_blocks * largest_blocks * natoms * natoms), 0) {}

  std::int32_t operator()(int b, int c, int i, int j) const { return values_.at(index(b, c, i, j)); }
  std::int32_t& operator()(int b, int c, int i, int j) { return values_.at(index(b, c, i, j)); }
  int largest_blocks() const { return mb_; }

 private:
  std::size_t index(int b, int c, int i, int j) const {
    return to_size((b - 1) + mb_ * ((c - 1) + mb_ * ((i - 1) + natoms_ * (j - 1))));
  }
  int mb_ = 0;
  int natoms_ = 0;
  std::vector<std::int32_t> values_;
};

/// The factor of a stored block: 2 where the block also stands for its transpose (i != j, or
/// c < b on one atom), 1 for a diagonal block of one atom.
constexpr double pair_block_factor(int i, int j, int b, int c) {
  return i != j || c < b ? 2.0 : 1.0;
}

/// DVECTORM: writes the density pair file (unit 84, rewound when open) of the nbf x nbf density D
/// and returns the index of every stored pair. Pairs with rcut_table.pair_skip_flags(i, j) = 1 get
/// no record group and keep index 0. In the bond frame (frame diatomic) the blocks of i != j are
/// rotated after the test against "D matrix..".
DensityIndex DVECTORM(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame,
                      ConstMatrixView D);
/// ZDVECTORM: DVECTORM of the density under strip label 5 (read into "dendvect").
DensityIndex ZDVECTORM(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame);
/// DVECTOR (through ZDVECTOR): the same file without the index.
void DVECTOR(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, ConstMatrixView D);
void ZDVECTOR(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame);
/// DVECTORO (through ZDVECTORO, which reads strip `label` into "dendvect"): the density D to
/// `unit_number` (the second density's file is unit 92), the unit rewound; returns the second
/// index array.
DensityIndex DVECTORO(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, ConstMatrixView D,
                      int unit_number);
DensityIndex ZDVECTORO(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, int label,
                       int unit_number);

/// RDDENV: the next record group of unit 84, for the pair (i, j) in the file's order. A failed read
/// of its first record ends the run (RDERROR 84, "rddenv"), and so does a group whose counts do not
/// fit the pair's blocks.
PairDensity RDDENV(const BuildBlocks& blocks, int i, int j);
/// RDDENVO: the same from unit 92 ("rddenvo").
PairDensity RDDENVO(const BuildBlocks& blocks, int i, int j);

/// AVGDEN: the mean absolute value of the ni x nj sub-block of D at rows fi + 1.., columns fj + 1...
double AVGDEN(int ni, int nj, int fi, int fj, ConstMatrixView D);

/// Where DVECTOR2B puts its rows: in `rows` (the density-row array, at least one row a Hamiltonian
/// per atom) at the atom's offset plus (h - 1) L(A), or, with the rows on disk, atom by atom in one
/// area written as record group * natoms + A of unit 80.
struct DensityRowTarget {
  std::span<double> rows;
  std::span<const long long> offsets;  // per atom, from JkHamPointers (one- or all-Hamiltonian)
  int h = 1;                           // the row of each atom (1-based Hamiltonian)
  int group = 0;                       // the record group on unit 80
  bool on_disk = false;
};

/// DVECTOR2B: the density rows of the nbf x nbf matrix D (each slot: its mean absolute value, then
/// the sub-block by columns).
void DVECTOR2B(const BuildBlocks& blocks, ConstMatrixView D, const DensityRowTarget& target);
/// ZDVECTOR2B: DVECTOR2B of the matrix under strip `label` (read into "dendvec2").
void ZDVECTOR2B(const JobState& job, const BuildBlocks& blocks, int label, const DensityRowTarget& target);

/// DVECTOR2 (through ZDVECTOR2, which reads strip `label` into "dendvec2"): rows of fixed stride,
/// atom A's row h at (A - 1) maxL nh + (h - 1) L(A), maxL the largest row length; on disk as
/// DVECTOR2B.
void DVECTOR2(const BuildBlocks& blocks, ConstMatrixView D, std::span<double> rows, int nh, int h, int group,
              bool on_disk);
void ZDVECTOR2(const JobState& job, const BuildBlocks& blocks, int label, std::span<double> rows, int nh,
               int h, int group, bool on_disk);

/// DENSET (through ZDENSET): the density of the closed-shell (or, with iurohf and int_options(412) not
/// 412, all) occupied orbitals, C C^T, minus that of the previous orbitals (strip 21) when iupdat is
/// 1, stored under strip 5; in the first case also the closed-shell part under 3010. Symmetrised
/// over the point group when its code is above 2; printed at print level 110.
/// DENSET works in the caller's nbf x nbf D and nbf x norb C and Cold; ZDENSET takes them as
/// "dendense", "evsldens" and "evoldden".
void DENSET(JobState& job, const JkLevels& levels, MatrixView D, MatrixView C, MatrixView Cold);
void ZDENSET(JobState& job, const JkLevels& levels);

/// HFSAVE: keeps the converged SCF in hf_saved_state (orbital energies, orbital counts, the number of
/// Hamiltonians, the first four energy terms).
void HFSAVE(JobState& job);

/// IAIHLOG: true when entries (k, h1) and (k, h2) of the membership table are both 1 and, when
/// the switch of k is non-zero, h1 or h2 is k's preferred value.
struct HamiltonianMembership {
  std::vector<std::int32_t> member;     // (k, h), leading dimension 150
  std::vector<std::int32_t> switches;   // per k
  std::vector<std::int32_t> preferred;  // per k
};
bool IAIHLOG(const HamiltonianMembership& table, int k, int h1, int h2);

}  // namespace torvex
