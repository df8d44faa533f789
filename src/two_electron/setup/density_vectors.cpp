/*
 * Forms the density matrix from the orbitals and lays it out for the J/K build, as pair files or
 * as atom rows. DENSET stores the density under a strip label, the Z-prefixed routines load a
 * strip into a work array, and their counterparts without the prefix write from a matrix the
 * caller holds. Pair files are sequential, so RDDENV and RDDENVO depend on the pair order and
 * skips used by write_pair_file. The rows follow the AtomRow layout and keep every element,
 * without the threshold, doubling or rotation of the pair files.
 */
#include "two_electron/setup/density_vectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "integrals/potential/frame_rotation.hpp"
#include "numerics/blas.hpp"
#include "print/matrix_print.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"
#include "storage/vector_records.hpp"
#include "storage/work_files.hpp"
#include "symmetry/folding.hpp"

namespace torvex {

namespace {

constexpr int density_strip = 5;
constexpr int closed_shell_density_strip = 3010;
constexpr int orbital_strip = 6;
constexpr int previous_orbital_strip = 21;
constexpr int per_atom_row_unit = 80;

// Decides which pairs have a record group. The groups carry no atom numbers, so a reader must pass
// over exactly the same pairs or it takes one pair's data for another's.
bool skipped(const JobState& job, int i, int j) {
  return job.rcut_table.pair_skip_flags(to_size(i), to_size(j)) == 1;
}

/// The stored blocks of one pair, with the index of its basis blocks (in the file's order).
PairDensity pack_pair(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, ConstMatrixView D,
                      int i, int j) {
  PairDensity pair{i, j, blocks.blocks(i), blocks.blocks(j), {}, {}};
  // Sized for derivative blocks too; their entries stay 0, the mark of a block that is not stored.
  pair.index.assign(to_size(pair.rows * pair.columns), 0);
  // A pair on one atom has no bond direction, so its blocks stay in the molecular frame.
  const bool rotate = frame == PotentialFrame::diatomic && i != j;
  PairRotation rotation;
  if (rotate) rotation = ROTRD(blocks.atoms(), i, j);
  const double cut = job.keycut_settings[KeycutSetting::density_cutoff];
  for (int b = 1; b <= blocks.basis_blocks(i); ++b) {
    // On one atom the pairs with c > b are left out; the doubling factor of the blocks with c < b
    // accounts for them.
    for (int c = 1; c <= (i == j ? b : blocks.basis_blocks(j)); ++c) {
      const int ni = blocks.functions(i, b), nj = blocks.functions(j, c);
      const int fi = blocks.first_function(i) + blocks.block_offset(i, b);
      const int fj = blocks.first_function(j) + blocks.block_offset(j, c);
      const double f = pair_block_factor(i, j, b, c);
      const std::size_t start = pair.values.size();
      bool kept = false;
      for (int s = 0; s < nj; ++s)
        for (int r = 0; r < ni; ++r) {
          // The factor is applied before the test, so the threshold acts on the doubled value.
          // With a cut-off of 1e-10, an element of 0.6e-10 keeps its block when i != j (1.2e-10)
          // but not in a diagonal block of one atom.
          const double v = f * D(to_size(fi + r), to_size(fj + s));
          kept = kept || std::abs(v) > cut;
          pair.values.push_back(v);
        }
      // One element above the cut-off keeps the whole block. Otherwise the values just appended
      // are removed, so that the stored blocks stay contiguous.
      if (!kept) {
        pair.values.resize(start);
        continue;
      }
      // Positions are 1-based because 0 means absent: if the first kept block has 3 values it gets
      // 1 and the next kept block gets 4.
      pair.at(b, c) = static_cast<std::int32_t>(start + 1);
      // Rotates in place the tail of the vector, which is exactly this block. The span is taken
      // anew for each block, since later push_back calls may move the storage.
      if (rotate) MF2DFBL(ni, nj, std::span<double>(pair.values).subspan(start), rotation);
    }
  }
  return pair;
}

/// One record group of a density pair file: (nv, ni), the index of the basis blocks, the values.
void write_group(int unit_number, std::string_view routine, const BuildBlocks& blocks,
                 const PairDensity& pair) {
  // The file holds the index with c fastest, whereas PairDensity keeps b fastest; read_group
  // repeats this loop order and must change with it. For a pair without values the index is empty,
  // so both counts are 0.
  std::vector<std::int32_t> index;
  if (!pair.values.empty())
    for (int b = 1; b <= blocks.basis_blocks(pair.first_atom); ++b)
      for (int c = 1; c <= blocks.basis_blocks(pair.second_atom); ++c) index.push_back(pair.at(b, c));
  const std::array<std::int32_t, 2> counts{static_cast<std::int32_t>(pair.values.size()),
                                           static_cast<std::int32_t>(index.size())};
  if (!unit(unit_number).try_write_record(std::as_bytes(std::span<const std::int32_t>(counts))).ok())
    WRERROR(unit_number, routine);
  WRIVEC(unit_number, index);
  WRVEC(unit_number, pair.values);
}

/// The file of DVECTORM and its relatives, with the index of every stored pair when wanted.
DensityIndex write_pair_file(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame,
                             ConstMatrixView D, int unit_number, std::string_view routine, bool with_index) {
  Unit& u = unit(unit_number);
  if (u.is_open()) u.rewind();
  DensityIndex index(with_index ? blocks.largest_block_count() : 0, with_index ? blocks.atoms() : 0);
  for (int i = 1; i <= blocks.atoms(); ++i) {
    for (int j = 1; j <= i; ++j) {
      if (skipped(job, i, j)) continue;
      const PairDensity pair = pack_pair(job, blocks, frame, D, i, j);
      // The position is entered under both orders, so a lookup with the atoms exchanged finds the
      // same block, whose values still lie in the (b, c) order. On one atom this also fills the c
      // > b half that pack_pair leaves at 0. Positions count from the start of the pair's own
      // values, not from the start of the file.
      if (with_index)
        for (int b = 1; b <= blocks.blocks(i); ++b)
          for (int c = 1; c <= (i == j ? b : blocks.blocks(j)); ++c)
            index(b, c, i, j) = index(c, b, j, i) = pair.at(b, c);
      write_group(unit_number, routine, blocks, pair);
    }
  }
  return index;
}

WorkArray<double> stored_matrix(const JobState& job, std::string_view name, int label) {
  const int nbf = job.sizes.nbf;
  WorkArray<double> D(name, static_cast<std::int64_t>(nbf) * nbf);
  RDSTRIP(job, nbf, nbf, label, 0, D.span());
  return D;
}

// The view borrows the array's storage, so the array must outlive every use of it.
ConstMatrixView square(const WorkArray<double>& a, int n) {
  return {a.data(), to_size(n), to_size(n)};
}

PairDensity read_group(const BuildBlocks& blocks, int i, int j, int unit_number, std::string_view routine) {
  PairDensity pair{i, j, blocks.blocks(i), blocks.blocks(j), {}, {}};
  pair.index.assign(to_size(pair.rows * pair.columns), 0);
  std::vector<std::byte> head;
  // The first record has to hold at least the two 32-bit counts, 8 bytes.
  if (!unit(unit_number).try_read_record(head).ok() || head.size() < 8) RDERROR(unit_number, routine);
  std::array<std::int32_t, 2> counts{};
  std::memcpy(counts.data(), head.data(), 8);
  const int nv = counts[0], ni = counts[1];
  // A pair with nothing above the cut-off comes back with an all-zero index, so block() yields an
  // empty span for each of its blocks.
  if (nv < 1) return pair;
  const int nb0i = blocks.basis_blocks(i), nb0j = blocks.basis_blocks(j);
  // A group that does not match the pair's blocks belongs to another basis or another order.
  if (ni != nb0i * nb0j) RDERROR(unit_number, routine);
  std::vector<std::int32_t> index(to_size(ni));
  RDIVEC(unit_number, index);
  pair.values.resize(to_size(nv));
  RDVEC(unit_number, pair.values);
  std::size_t k = 0;
  for (int b = 1; b <= nb0i; ++b)
    for (int c = 1; c <= nb0j; ++c) {
      const int p = index[k++];
      const int size = blocks.functions(i, b) * blocks.functions(j, c);
      // The whole block must lie inside the values. With nv = 10 and a block of 9, position 2 ends
      // at 1 + 9 = 10 and fits, while position 3 would end at 11 and ends the run.
      if (p < 0 || (p > 0 && p - 1 + size > nv)) RDERROR(unit_number, routine);
      pair.at(b, c) = p;
    }
  return pair;
}

// Fills one atom's row from D, where `first` is the 0-based word at which the row begins. The row
// runs over all atoms k, not just k <= A, so a block between two atoms appears in the rows of
// both.
void store_rows(const BuildBlocks& blocks, ConstMatrixView D, std::span<double> area, long long first,
                int A) {
  const AtomRow row = BLIND(blocks, A);
  for (int k = 1; k <= blocks.atoms(); ++k)
    for (int c = 1; c <= blocks.basis_blocks(k); ++c)
      for (int b = 1; b <= blocks.basis_blocks(A); ++b) {
        const int ni = blocks.functions(A, b), nj = blocks.functions(k, c);
        const int fi = blocks.first_function(A) + blocks.block_offset(A, b);
        const int fj = blocks.first_function(k) + blocks.block_offset(k, c);
        // offset() is 1-based and `first` 0-based, hence the - 1. The slot is the leading word
        // plus ni * nj values.
        const std::span<double> slot =
            area.subspan(static_cast<std::size_t>(first + row.offset(b, c, k) - 1), to_size(1 + ni * nj));
        slot[0] = AVGDEN(ni, nj, fi, fj, D);
        for (int s = 0; s < nj; ++s)
          for (int r = 0; r < ni; ++r) slot[to_size(1 + r + ni * s)] = D(to_size(fi + r), to_size(fj + s));
      }
}

}  // namespace

DensityIndex DVECTORM(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame,
                      ConstMatrixView D) {
  return write_pair_file(job, blocks, frame, D, density_pair_unit, "dvectorm", true);
}

DensityIndex ZDVECTORM(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame) {
  const WorkArray<double> D = stored_matrix(job, "dendvect", density_strip);
  return DVECTORM(job, blocks, frame, square(D, job.sizes.nbf));
}

void DVECTOR(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, ConstMatrixView D) {
  write_pair_file(job, blocks, frame, D, density_pair_unit, "dvector", false);
}

void ZDVECTOR(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame) {
  const WorkArray<double> D = stored_matrix(job, "dendvect", density_strip);
  DVECTOR(job, blocks, frame, square(D, job.sizes.nbf));
}

DensityIndex DVECTORO(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, ConstMatrixView D,
                      int unit_number) {
  return write_pair_file(job, blocks, frame, D, unit_number, "dvectoro", true);
}

DensityIndex ZDVECTORO(const JobState& job, const BuildBlocks& blocks, PotentialFrame frame, int label,
                       int unit_number) {
  const WorkArray<double> D = stored_matrix(job, "dendvect", label);
  return DVECTORO(job, blocks, frame, square(D, job.sizes.nbf), unit_number);
}

// Reads sequentially without rewinding: the caller positions the unit at the start, then asks for
// the pairs with i ascending and j from 1 to i, leaving out the skipped ones.
PairDensity RDDENV(const BuildBlocks& blocks, int i, int j) {
  return read_group(blocks, i, j, density_pair_unit, "rddenv");
}

PairDensity RDDENVO(const BuildBlocks& blocks, int i, int j) {
  return read_group(blocks, i, j, second_density_pair_unit, "rddenvo");
}

// Here fi and fj are 0-based, and the block must not be empty because the sum is divided by its
// size. Absolute values keep signs from cancelling: elements 1 and -3 give 2, not -1.
double AVGDEN(int ni, int nj, int fi, int fj, ConstMatrixView D) {
  double sum = 0;
  for (int s = 0; s < nj; ++s)
    for (int r = 0; r < ni; ++r) sum += std::abs(D(to_size(fi + r), to_size(fj + s)));
  return sum / (ni * nj);
}

void DVECTOR2B(const BuildBlocks& blocks, ConstMatrixView D, const DensityRowTarget& target) {
  for (int A = 1; A <= blocks.atoms(); ++A) {
    // On disk every atom reuses the start of the same area, so each row must be written before the
    // next is built. Records are numbered by group: with 3 atoms, atom 2 of group 1 goes to record
    // 1 * 3 + 2 = 5.
    if (target.on_disk) {
      const int length = BLIND(blocks, A).length();
      store_rows(blocks, D, target.rows, 0, A);
      WRVECD(per_atom_row_unit, target.rows.first(to_size(length)),
             static_cast<std::int64_t>(target.group) * blocks.atoms() + A);
    } else {
      // An atom offset of 100 with L(A) = 40 puts row h = 2 at word 140. The one-Hamiltonian
      // offsets leave room for a single row per atom, so they go with h = 1; a larger h would run
      // into the next atom's row.
      const int length = BLIND(blocks, A).length();
      store_rows(blocks, D, target.rows,
                 target.offsets[to_size(A - 1)] + (target.h - 1) * static_cast<long long>(length), A);
    }
  }
}

void ZDVECTOR2B(const JobState& job, const BuildBlocks& blocks, int label, const DensityRowTarget& target) {
  const WorkArray<double> D = stored_matrix(job, "dendvec2", label);
  DVECTOR2B(blocks, square(D, job.sizes.nbf), target);
}

void DVECTOR2(const BuildBlocks& blocks, ConstMatrixView D, std::span<double> rows, int nh, int h, int group,
              bool on_disk) {
  // The longest row must be known before any is placed, because it sets the distance between
  // atoms.
  int largest = 0;
  for (int A = 1; A <= blocks.atoms(); ++A) largest = std::max(largest, BLIND(blocks, A).length());
  for (int A = 1; A <= blocks.atoms(); ++A) {
    const int length = BLIND(blocks, A).length();
    if (on_disk) {
      store_rows(blocks, D, rows, 0, A);
      WRVECD(per_atom_row_unit, rows.first(to_size(length)),
             static_cast<std::int64_t>(group) * blocks.atoms() + A);
    } else {
      // Atoms are spaced by the longest row but an atom's own rows by its own length. With a
      // longest row of 50, nh = 2 and L(2) = 40, row 2 of atom 2 starts at 50 * 2 + 40 = 140.
      store_rows(blocks, D, rows,
                 static_cast<long long>(A - 1) * largest * nh + static_cast<long long>(h - 1) * length, A);
    }
  }
}

void ZDVECTOR2(const JobState& job, const BuildBlocks& blocks, int label, std::span<double> rows, int nh,
               int h, int group, bool on_disk) {
  const WorkArray<double> D = stored_matrix(job, "dendvec2", label);
  DVECTOR2(blocks, square(D, job.sizes.nbf), rows, nh, h, group, on_disk);
}

void DENSET(JobState& job, const JkLevels& levels, MatrixView D, MatrixView C, MatrixView Cold) {
  const int nbf = job.sizes.nbf;
  const int norb = job.orbital_counts.occupied;
  RDSTRIP(job, nbf, norb, orbital_strip, 0, {C.data(), to_size(nbf) * to_size(norb)});
  const bool incremental = levels.iupdat == 1;
  // Cold is read only for an incremental density; otherwise its contents are neither set nor used.
  if (incremental)
    RDSTRIP(job, nbf, norb, previous_orbital_strip, 0, {Cold.data(), to_size(nbf) * to_size(norb)});
  const int closed = job.orbital_counts.core;
  const bool all_orbitals = job.hamiltonian_switches.iurohf != 0 &&
                            !holds_own_number(job.int_options, IntOption::all_orbitals_density);
  const std::span<double> d(D.data(), to_size(nbf) * to_size(nbf));
  // Builds the density of the first m orbitals in D and stores it under `label`. The first product
  // overwrites D (beta 0) and the second subtracts the previous orbitals' density from it (beta
  // 1), so their order matters. No occupation factor is applied.
  auto density = [&](int m, int label) {
    SGEMM('n', 't', nbf, nbf, m, 1.0, C.data(), nbf, C.data(), nbf, 0.0, D.data(), nbf);
    if (incremental)
      SGEMM('n', 't', nbf, nbf, m, -1.0, Cold.data(), nbf, Cold.data(), nbf, 1.0, D.data(), nbf);
    int rows = nbf, columns = nbf;
    WRSTRIP(job, rows, columns, label, 0, d);
  };
  density(all_orbitals ? norb : closed, density_strip);
  // This call reuses D, so from here the density of all orbitals survives only under its strip
  // label.
  if (all_orbitals) density(closed, closed_shell_density_strip);
  if (job.symmetry_control.isymm > 2) SYMMAT(job, density_strip, 1, d);
  if (job.print_levels[PrintLevel::density_print] >= 2) OUTDCN(job, "density   ", -1, density_strip, D);
}

// Allocates the three work arrays for the length of the call; the results outlive it through the
// strips DENSET writes. Cold is allocated even when the density is not incremental.
void ZDENSET(JobState& job, const JkLevels& levels) {
  const int nbf = job.sizes.nbf;
  const int norb = job.orbital_counts.occupied;
  WorkArray<double> D("dendense", static_cast<std::int64_t>(nbf) * nbf);
  WorkArray<double> C("evsldens", static_cast<std::int64_t>(nbf) * norb);
  WorkArray<double> Cold("evoldden", static_cast<std::int64_t>(nbf) * norb);
  DENSET(job, levels, {D.data(), to_size(nbf), to_size(nbf)}, {C.data(), to_size(nbf), to_size(norb)},
         {Cold.data(), to_size(nbf), to_size(norb)});
}

// Overwrites whatever was saved before. The numbered fields have no descriptive names, so code
// that restores them must use the same pairing as here.
void HFSAVE(JobState& job) {
  HfSavedState& saved = job.hf_saved_state;
  saved.orbital_energies = job.orbital_energies.values;
  const OrbitalCounts& n = job.orbital_counts;
  saved.count_1 = n.core;
  saved.count_2 = n.open_shell;
  saved.count_3 = n.gvb;
  saved.count_4 = n.occupied;
  saved.count_5 = n.virtual_count;
  saved.count_6 = n.total;
  saved.count_7 = n.kept_orbitals;
  saved.density_count = job.sizes.density_count;
  saved.energy_1 = job.scf_energies.term1;
  saved.energy_2 = job.scf_energies.term2;
  saved.energy_3 = job.scf_energies.term3;
  saved.energy_4 = job.scf_energies.term4;
}

bool IAIHLOG(const HamiltonianMembership& table, int k, int h1, int h2) {
  // Membership is stored by columns: k = 2, h = 3 is element 1 + 150 * 2 = 301, counted from 0.
  constexpr int ld = 150;
  auto member = [&](int h) { return table.member.at(to_size(k - 1 + ld * (h - 1))) == 1; };
  if (!member(h1) || !member(h2)) return false;
  const int preferred = table.preferred.at(to_size(k - 1));
  // The preferred value matters only when the switch is on: with 3 preferred, the pair (1, 3)
  // passes and (1, 2) does not, even if all are members.
  return table.switches.at(to_size(k - 1)) == 0 || h1 == preferred || h2 == preferred;
}

}  // namespace torvex
