#pragma once

// The shell-pair data of the exchange-type classes, whose bra and ket pairs each join a shell on
// one atom with a shell on another. Atom pairs are grouped by the periodic-table rows of their two
// atoms, sorted by distance within a group and cut into chunks; on a chunk, the shell pairs of
// one pair of shell kinds and their primitive pairs that survive the distance cut-off form one
// unit. A unit orders its shell pairs by contraction class (the number of surviving primitive
// pairs), so that a batch of quartets of one bra class and one ket class has a fixed shape.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/classes/quartet_screen.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/near_pairs.hpp"

namespace torvex {

/// The six shell kinds, by their functions per shell: s, p, sp, d, f, g.
enum class ShellKind : int { s = 0, p, sp, d, f, g };
inline constexpr int shell_kind_count = 6;
/// The angular momentum l of a kind (an sp shell counts as p) and its functions.
inline constexpr std::array<int, shell_kind_count> shell_kind_l{0, 1, 1, 2, 3, 4};
inline constexpr std::array<int, shell_kind_count> shell_kind_functions{1, 3, 4, 6, 10, 15};
/// Most primitive pairs a shell pair keeps: the contraction classes 1..169.
inline constexpr int max_contraction_class = 169;

/// One shell of an atom as the exchange classes see it (0-based). An sp shell carries its p
/// coefficients and, per primitive, the ratio of its s to its p coefficient.
struct ExchangeShell {
  ShellKind kind = ShellKind::s;
  int first_function = 0;   // for an sp shell its first p function; the s function is the one before
  int first_primitive = 0;  // in the atom's primitive list, as the cut-off table counts them
  std::span<const double> exponents;
  std::span<const double> coefficients;  // for an sp shell those of its p part
  std::vector<double> sp_ratio;          // sp only: s coefficient over p coefficient
};

struct ExchangeAtom {
  int element = 0;  // element number; 0 takes no part in these classes
  int kind = 0;     // atom kind (0-based), for the cut-offs
  std::array<double, 3> centre{};
  std::vector<ExchangeShell> shells;
};

/// The shells of every atom from its blocks. In derivative mode an sp block is two shells, its s and
/// its p part. Primitives are numbered through the atom as the cut-off table numbers them (an sp
/// block's s part, then its p part). A block of another function count is fatal ("Unknown nblkf
/// value: "); an element number above 103 and a contraction longer than 13 are refused.
std::vector<ExchangeAtom> exchange_atoms(std::span<const std::vector<Block>> atom_blocks,
                                         std::span<const int> element_numbers,
                                         std::span<const int> atom_kinds,
                                         std::span<const std::array<double, 3>> centres,
                                         bool derivative_mode);

/// What the exchange classes read.
struct ExchangeClassInput {
  std::span<const ExchangeAtom> atoms;
  const PrimitivePairCutoffs& cutoffs;
  const NearPairFlags* near = nullptr;  // the abab class takes only near pairs
  AtomPairSymmetry symmetry;
  const BoysTable& boys;
  double overlap_constant = 0;  // pi^(3/2)
  int strip_first_atom = 0;     // 0-based, inclusive: the i atoms of the abab class
  int strip_last_atom = 0;
  bool derivative_mode = false;
  std::size_t trunk_words = 3'000'000;
  const QuartetScreen* screen = nullptr;  // the four-centre class's quartet bound; none: every quartet
};

/// Which atom pairs a class lists: the near pairs of the strip (abab), or every pair (abcd).
enum class PairListing { strip_near_pairs, every_pair };

/// The set-up of one class-driver call.
struct ExchangeSetup {
  std::array<int, shell_kind_count> max_primitives{};  // longest contraction of a shell of the kind
  std::array<int, shell_kind_count> max_shells{};      // most shells of the kind on one atom
  std::vector<ShellKind> present;                      // kinds with shells, in kind order
  std::vector<std::array<int, 2>> pairs;               // (j, i), j > i, 0-based, row group after group
  std::vector<double> distance2;                       // their squared distances
  std::vector<PairChunk> chunks;
  std::size_t chunk_size = 0;
};

/// Rows of the periodic table: 1 for Z = 1..2, 2 for 3..10, 3 for 11..18, 4 for 19..103.
int element_row(int element);

/// Ascending heap sort of `key`, the companions moved with their key (SORTPC); not stable.
void SORTPC(std::span<double> key, std::span<int> first, std::span<int> second);

/// Lists, groups, sorts and chunks the atom pairs of a class (the set-up). A trunk too small for
/// one atom pair's set-up is fatal.
ExchangeSetup exchange_setup(const ExchangeClassInput& input, PairListing listing);

/// The data of one kind pair on one chunk. Shell pairs are stored by class ascending, then atom
/// pair, then order of discovery; the primitive pairs of a shell pair follow each other.
struct KindPairUnit {
  std::array<int, 2> kind_index{};  // positions (i, j), j <= i, in the present-kind list
  std::array<ShellKind, 2> kinds{};
  int atom_pairs = 0;      // npr
  int class_capacity = 0;  // primitive pairs allowed per shell pair
  int smallest_class = max_contraction_class, largest_class = 0;
  std::vector<std::int32_t> pair_class_count;                           // (atom pair, class - 1)
  std::array<int, max_contraction_class + 1> class_first_shell_pair{};  // 0-based, by class
  std::array<int, max_contraction_class + 1> class_prim_offset{};
  std::array<int, max_contraction_class + 1> class_shell_pairs{};

  // Per shell pair: the first functions of its two shells and its vector (second atom - first).
  std::vector<std::array<std::int32_t, 2>> functions;
  std::vector<std::array<double, 3>> vectors;
  // Per primitive pair of exponents a (first shell, centre A) and b (second, centre B), p = a + b:
  std::vector<double> a, b;
  std::vector<double> half_inverse;           // 1/(2p)
  std::vector<double> prefactor;              // (1/(2p))^e sqrt(w) sqrt(8) S ca cb exp(-ab/p |AB|^2)
  std::vector<std::array<double, 3>> centre;  // P = (a A + b B)/p
  std::vector<double> first_sp_factor;        // when the first kind is sp: 2p times its s/p ratio
  std::vector<double> second_sp_factor;       // and the second

  int shell_pair_total = 0;  // nshp
  int prim_pair_total = 0;   // nprim

  int shell_pairs() const { return shell_pair_total; }
  int primitive_pairs() const { return prim_pair_total; }
  int count(int atom_pair, int c) const {
    return pair_class_count[static_cast<std::size_t>(atom_pair) +
                            static_cast<std::size_t>(atom_pairs) * static_cast<std::size_t>(c - 1)];
  }
};

/// The unit of kind pair (i, j) on `chunk` (GETAB, SORTAB and CALCAB).
KindPairUnit kind_pair_unit(const ExchangeClassInput& input, const ExchangeSetup& setup,
                            const PairChunk& chunk, int i, int j);

// A unit waits for the later kind pairs and chunks that meet it on the atom pair scratch file,
// unit 96 (unformatted sequential, opened by nobody: its first use takes the default file). Its
// counts and class tables stay with the caller (or go in a header record of their own); the
// arrays go in one record: the class counts, the shell pairs' first functions (first shell, then
// second), their vectors (x, y, z), then the primitive-pair columns a, b, 1/(2p), prefactor, P and
// the sp factors.
inline constexpr int atom_pair_scratch_unit = 96;

/// The unit without its arrays: what a reader needs to take the arrays back.
KindPairUnit unit_header(const KindPairUnit& unit);
/// Writes the unit's arrays (WRTAB); a failed write ends the run (WRERROR, "wrtab").
void WRTAB(const KindPairUnit& unit);
/// Reads the next record into the arrays of a unit whose header is set (RDAB); a failed or short
/// read ends the run with "Error reading from unit iodrvab in subr rdab".
void RDAB(KindPairUnit& unit);
/// The counts and class tables of every kind pair of a set-up as the units made so far leave them,
/// 4-byte integers, each table column-major over the kind pairs (i, j) of the present-kind list
/// (6 x 6) and then, for the class tables, over the classes 1..169: per kind pair the smallest and
/// largest class, the primitive pairs, the shell pairs, the primitive pairs a shell pair may keep
/// and the primitive-pair columns (7, one more for each sp kind); per class the 1-based number of
/// its first shell pair, the primitive pairs stored before it and its shell pairs (0 outside the
/// unit's smallest..largest class).
struct KindPairTables {
  static constexpr std::size_t kind_pairs = shell_kind_count * shell_kind_count;
  static constexpr std::size_t class_entries = kind_pairs * max_contraction_class;

  std::array<std::array<std::int32_t, kind_pairs>, 6> counts{};  // ncmn, ncmx, nprim, nshp, npcmx, ncol
  std::array<std::vector<std::int32_t>, 3> classes{std::vector<std::int32_t>(class_entries),
                                                   std::vector<std::int32_t>(class_entries),
                                                   std::vector<std::int32_t>(class_entries)};

  /// Puts a unit's counts and classes in the entries of its kind pair.
  void record(const KindPairUnit& unit);
  /// The unit of kind pair `kind_index` on `atom_pairs` atom pairs without its arrays, from the
  /// entries of the kind pair; `present` names the kinds.
  KindPairUnit unit(std::array<int, 2> kind_index, int atom_pairs, std::span<const ShellKind> present) const;
};

/// The record that the four-centre class writes to unit 96 in front of each unit's arrays: the
/// unit's atom pairs (npr), its two 1-based kind-list positions, then the six count tables and the
/// three class tables of `tables` as they stand once the unit is made, 18,471 integers in all. A
/// failed write ends the run (WRERROR, "abcd").
void write_chunk_header_record(const KindPairUnit& unit, const KindPairTables& tables);
/// Reads the next such record into `tables` (the ket copies) and returns the unit it describes,
/// without its arrays; a failed or short read ends the run (RDERROR, "abcd").
KindPairUnit read_chunk_header_record(KindPairTables& tables, std::span<const ShellKind> present);

}  // namespace torvex
