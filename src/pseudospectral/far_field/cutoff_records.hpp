#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "integrals/potential/screened_pairs.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

// The cut-off lists of the far field: for every shell pair that takes part, the expansion centre
// (atom number) and the integer cut-off radius (0..20 bohr) of each significant primitive pair.
// The sequential file (unit 85) holds per shell pair a count record and, when it is not 0, the
// centres (4-byte integers) and the radii (8-byte reals). The direct-access copy (unit 86) holds
// two records per shell pair, the centres and the truncated radii, as 4-byte integers.
// Every count, centre and radius read back is checked before it is used: a damaged file ends the
// run rather than index outside the lists.
// The lists live in named work arrays. Their destructors do not throw, as the far field that
// holds them is destroyed where nothing may: a damaged sentry word found on release aborts.

inline constexpr int multipole_cutoff_direct_unit = 86;
inline constexpr int largest_cutoff_count = 169;
inline constexpr int largest_cutoff_radius = 20;

/// One taking-part shell pair (1-based atoms i >= j and blocks; sj <= si when i = j).
struct CutoffShellPair {
  int i = 0, j = 0, si = 0, sj = 0;
};

/// The canonical order of the shell pairs that take part, which the writer and every reader share.
struct CutoffLayout {
  int atoms = 0;
  int max_shells = 0;  // maxsh, the per-atom block dimension
  std::vector<CutoffShellPair> pairs;
};

/// The lists of one shell pair.
struct CutoffGroup {
  std::vector<std::int32_t> centres;
  std::vector<double> radii;
};

/// Writes one shell pair's group to unit 85; a failed count record ends the run (WRERROR 85, "atpair").
void write_cutoff_group(std::span<const std::int32_t> centres, std::span<const double> radii);
/// Reads the next group from unit 85 and checks it: count 0..169, centres 1..atoms, radii 0..20.
/// A failed count read ends the run (RDERROR 85, `routine`).
CutoffGroup read_cutoff_group(int atoms, std::string_view routine);

/// A (maxsh, maxsh, natom, natom) table of 4-byte integers, 1-based, zeroed, in the work array of
/// the given name.
class ShellPairTable {
 public:
  ShellPairTable() = default;
  ShellPairTable(int max_shells, int atoms, std::string_view name)
      : shells_(max_shells),
        atoms_(atoms),
        values_(name, array_size(max_shells * max_shells, atoms * atoms)) {
    FZINT(values_.span(), 0);
  }
  ShellPairTable(ShellPairTable&&) = default;
  ShellPairTable& operator=(ShellPairTable&&) = default;
  ~ShellPairTable() noexcept = default;
  std::int32_t& operator()(int si, int sj, int i, int j) { return values_.span()[index(si, sj, i, j)]; }
  std::int32_t operator()(int si, int sj, int i, int j) const { return values_.span()[index(si, sj, i, j)]; }

 private:
  std::size_t index(int si, int sj, int i, int j) const {
    const std::size_t shells = to_size(shells_);
    const std::size_t at =
        to_size(si - 1) +
        shells * (to_size(sj - 1) + shells * (to_size(i - 1) + to_size(atoms_) * to_size(j - 1)));
    if (si < 1 || sj < 1 || i < 1 || j < 1 || at >= values_.size())
      throw std::out_of_range("shell pair table index");
    return at;
  }
  int shells_ = 0;
  int atoms_ = 0;
  WorkArray<std::int32_t> values_;
};

/// A list of 4-byte integers in a named work array of `capacity` words, of which the first size()
/// are set.
class CutoffIntegers {
 public:
  CutoffIntegers() = default;
  CutoffIntegers(std::string_view name, std::int64_t capacity) : values_(name, capacity) {}
  CutoffIntegers(CutoffIntegers&&) = default;
  CutoffIntegers& operator=(CutoffIntegers&&) = default;
  ~CutoffIntegers() noexcept = default;
  std::size_t size() const { return size_; }
  std::int32_t operator[](std::size_t k) const { return values_.span()[k]; }
  /// Appends one value; the capacity must hold it.
  void push_back(std::int32_t value) { values_.span()[size_++] = value; }
  operator std::span<const std::int32_t>() const { return values_.span().first(size_); }

 private:
  WorkArray<std::int32_t> values_;
  std::size_t size_ = 0;
};

/// "nconnum ", "nconpoin", "mpconl  " and "mpircu  ": every list of unit 85 in memory.
struct CutoffLists {
  ShellPairTable counts;
  ShellPairTable first;  // 1-based position of the pair's first entry
  CutoffIntegers centres;
  CutoffIntegers radii;
};

/// RCUTMEM: unit 85 (rewound) into memory, radii truncated; only (si, sj, i, j) with i >= j set.
CutoffLists RCUTMEM(const CutoffLayout& layout);

/// What RCUTCOPY and IUVCT leave for the gathering readers.
struct DirectCutoffs {
  ShellPairTable counts;                        // "nconnum ", both orientations
  std::vector<std::int32_t> pair_first_record;  // per atom pair i >= j at i (i - 1) / 2 + j - 1
  int record_length = 0;                        // longest list + 1, in 4-byte units
  int largest_atom_total = 0;                   // IUVCT
};

/// RCUTCOPY: unit 85 (rewound) to unit 86, opened with the record length `longest + 1`.
DirectCutoffs RCUTCOPY(const CutoffLayout& layout, int longest);
/// IUVCT: the largest total number of entries of the shell pairs that involve one atom.
int IUVCT(const CutoffLayout& layout, const ShellPairTable& counts);

/// The lists of every shell pair that involves one atom a, gathered from unit 86: pointer(s of a,
/// s of j, j) is the 1-based position of that pair's first entry ("nconpoin"); the centres
/// ("mpconl  ") and radii ("mpircu  ") hold room for the largest atom total.
struct AtomCutoffs {
  ShellPairTable pointer;  // (maxsh, maxsh, natom, 1)
  CutoffIntegers centres;
  CutoffIntegers radii;
};
/// RCUTMEMPR: more entries than the largest atom total ends the run ("itot too large" on the log).
AtomCutoffs RCUTMEMPR(int atom, const CutoffLayout& layout, const DirectCutoffs& direct);

/// WRIVECDB and RDVECDI: n 4-byte integers into or out of one record of a direct-access unit.
void WRIVECDB(int unit_number, int record, std::span<const std::int32_t> values);
void RDVECDI(int unit_number, int record, std::span<std::int32_t> values);

}  // namespace torvex
