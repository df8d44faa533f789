/*
 * Stores the multipole cut-off lists and brings them back in two forms. write_cutoff_group puts
 * each shell pair's group on a sequential unit as a count, the centres and the radii. RCUTMEM
 * loads all groups into memory, while RCUTCOPY moves them to a direct-access unit from which
 * RCUTMEMPR gathers those of one atom. The groups do not say which shell pair they belong to, so
 * layout.pairs must follow the order in which they were written.
 */
#include "pseudospectral/far_field/cutoff_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "storage/vector_records.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

[[noreturn]] void damaged(std::string_view routine, std::string_view what) {
  DIE("damaged multipole cut-off list in " + std::string(routine) + ": " + std::string(what) +
      " out of range");
}

// The cast drops the fraction, so 7.9 becomes 7.
std::vector<std::int32_t> truncated(std::span<const double> radii) {
  std::vector<std::int32_t> values(radii.size());
  std::transform(radii.begin(), radii.end(), values.begin(),
                 [](double r) { return static_cast<std::int32_t>(r); });
  return values;
}

// Numbers the atom pairs with i >= j from 1, row by row: (3, 2) gives 3 + 2 = 5, and (n, n) gives
// the number of pairs of n atoms.
int pair_number(int i, int j) {
  return i * (i - 1) / 2 + j;
}

}  // namespace

void write_cutoff_group(std::span<const std::int32_t> centres, std::span<const double> radii) {
  const auto n = static_cast<std::int32_t>(centres.size());
  std::byte bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  if (!unit(multipole_cutoff_unit).try_write_record(bytes).ok()) WRERROR(multipole_cutoff_unit, "atpair");
  // An empty group is its count record alone. read_cutoff_group stops at the same point, which
  // keeps the sequential reads in step.
  if (n < 1) return;
  WRIVEC(multipole_cutoff_unit, centres);
  WRVEC(multipole_cutoff_unit, radii);
}

CutoffGroup read_cutoff_group(int atoms, std::string_view routine) {
  std::vector<std::byte> record;
  if (!unit(multipole_cutoff_unit).try_read_record(record).ok()) RDERROR(multipole_cutoff_unit, routine);
  // The -1 survives when the record does not have the size of a count, so a wrong length is caught
  // by the range check below.
  std::int32_t n = -1;
  if (record.size() == sizeof n) std::memcpy(&n, record.data(), sizeof n);
  if (n < 0 || n > largest_cutoff_count) damaged(routine, "count");
  CutoffGroup group{std::vector<std::int32_t>(static_cast<std::size_t>(n)),
                    std::vector<double>(static_cast<std::size_t>(n))};
  if (n == 0) return group;
  RDIVEC(multipole_cutoff_unit, group.centres);
  RDVEC(multipole_cutoff_unit, group.radii);
  for (const std::int32_t c : group.centres)
    if (c < 1 || c > atoms) damaged(routine, "centre");
  // The negated test also rejects NaN. The limit lies one above the largest radius because a
  // fraction is still allowed here and is cut off later.
  for (const double r : group.radii)
    if (!(r >= 0 && r < largest_cutoff_radius + 1)) damaged(routine, "radius");
  return group;
}

CutoffLists RCUTMEM(const CutoffLayout& layout) {
  Unit& file = unit(multipole_cutoff_unit);
  if (file.is_open()) file.rewind();
  std::vector<CutoffGroup> groups;
  // All groups are read before the lists are made, because the integer lists need the total
  // length.
  std::int64_t total = 0;
  for (std::size_t p = 0; p < layout.pairs.size(); ++p) {
    groups.push_back(read_cutoff_group(layout.atoms, "rcutmem"));
    total += static_cast<std::int64_t>(groups.back().centres.size());
  }
  CutoffLists lists{ShellPairTable(layout.max_shells, layout.atoms, "nconnum "),
                    ShellPairTable(layout.max_shells, layout.atoms, "nconpoin"),
                    CutoffIntegers("mpconl  ", total), CutoffIntegers("mpircu  ", total)};
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const CutoffShellPair& p = layout.pairs[k];
    const CutoffGroup& group = groups[k];
    lists.counts(p.si, p.sj, p.i, p.j) = static_cast<std::int32_t>(group.centres.size());
    // Starts count from 1: with 5 centres already held, the next group starts at 6. An empty group
    // gets the start of the group after it, so the start must be used together with the count.
    lists.first(p.si, p.sj, p.i, p.j) = static_cast<std::int32_t>(lists.centres.size() + 1);
    for (const std::int32_t centre : group.centres) lists.centres.push_back(centre);
    for (const std::int32_t radius : truncated(group.radii)) lists.radii.push_back(radius);
  }
  return lists;
}

DirectCutoffs RCUTCOPY(const CutoffLayout& layout, int longest) {
  if (longest < 0 || longest > largest_cutoff_count) damaged("rcutcopy", "longest list");
  DirectCutoffs direct;
  direct.counts = ShellPairTable(layout.max_shells, layout.atoms, "nconnum ");
  direct.record_length = longest + 1;
  direct.pair_first_record.assign(static_cast<std::size_t>(pair_number(layout.atoms, layout.atoms)), 0);
  IORCUTD(direct.record_length);
  Unit& file = unit(multipole_cutoff_unit);
  if (file.is_open()) file.rewind();

  int record = 0;
  auto next = layout.pairs.begin();
  for (int i = 1; i <= layout.atoms; ++i)
    for (int j = 1; j <= i; ++j) {
      // Holds the number of records written before this atom pair. If (1, 1) has 3 shell pairs,
      // (2, 1) gets 6, and its first centres and radii are records 7 and 8.
      direct.pair_first_record[static_cast<std::size_t>(pair_number(i, j) - 1)] = record;
      // Walks the shell pairs in step with the atom loops, so they must be sorted by i, then j,
      // with j <= i. A pair out of this order would stop the walk, and neither it nor the pairs
      // after it would be copied.
      for (; next != layout.pairs.end() && next->i == i && next->j == j; ++next) {
        const CutoffGroup group = read_cutoff_group(layout.atoms, "rcutcopy");
        if (static_cast<int>(group.centres.size()) > longest) damaged("rcutcopy", "count");
        const auto n = static_cast<std::int32_t>(group.centres.size());
        direct.counts(next->si, next->sj, i, j) = n;
        direct.counts(next->sj, next->si, j, i) = n;
        WRIVECDB(multipole_cutoff_direct_unit, record + 1, group.centres);
        WRIVECDB(multipole_cutoff_direct_unit, record + 2, truncated(group.radii));
        // An empty group also takes two records, so a record number follows from the position of
        // the shell pair alone.
        record += 2;
      }
    }
  direct.largest_atom_total = IUVCT(layout, direct.counts);
  return direct;
}

int IUVCT(const CutoffLayout& layout, const ShellPairTable& counts) {
  std::vector<int> total(static_cast<std::size_t>(layout.atoms), 0);
  for (const CutoffShellPair& p : layout.pairs) {
    const int n = counts(p.si, p.sj, p.i, p.j);
    total[static_cast<std::size_t>(p.i - 1)] += n;
    // A pair on one atom counts once. With 4 entries for (1, 1) and 3 for (2, 1), atom 1 has 7 and
    // atom 2 has 3, so the result is 7, enough for any one atom in RCUTMEMPR.
    if (p.j != p.i) total[static_cast<std::size_t>(p.j - 1)] += n;
  }
  return total.empty() ? 0 : *std::max_element(total.begin(), total.end());
}

AtomCutoffs RCUTMEMPR(int atom, const CutoffLayout& layout, const DirectCutoffs& direct) {
  AtomCutoffs gathered{ShellPairTable(layout.max_shells, layout.atoms, "nconpoin"),
                       CutoffIntegers("mpconl  ", direct.largest_atom_total),
                       CutoffIntegers("mpircu  ", direct.largest_atom_total)};
  // The pairs of the canonical list grouped by atom pair, to walk each (max(a, j), min(a, j)).
  for (int j = 1; j <= layout.atoms; ++j) {
    const int i1 = std::max(atom, j);
    const int j1 = std::min(atom, j);
    int record = direct.pair_first_record.at(static_cast<std::size_t>(pair_number(i1, j1) - 1));
    // The record number advances for matching pairs only, so they must come in the same order as
    // when RCUTCOPY wrote them.
    for (const CutoffShellPair& p : layout.pairs) {
      if (p.i != i1 || p.j != j1) continue;
      const int n = direct.counts(p.si, p.sj, i1, j1);
      if (n < 0 || n >= direct.record_length) damaged("rcutmempr", "count");
      std::vector<std::int32_t> centres(static_cast<std::size_t>(n)), radii(static_cast<std::size_t>(n));
      RDVECDI(multipole_cutoff_direct_unit, record + 1, centres);
      RDVECDI(multipole_cutoff_direct_unit, record + 2, radii);
      record += 2;
      // The stored pair has the higher atom first, so the shells may need swapping: for atom 2
      // with j = 5 the pair is (5, 2), and the atom's own shell is p.sj.
      const int own = atom == i1 ? p.si : p.sj;
      const int other = atom == i1 ? p.sj : p.si;
      // The table serves a single atom, so the last index stays 1 and j names the partner.
      gathered.pointer(own, other, j, 1) = static_cast<std::int32_t>(gathered.centres.size() + 1);
      for (int k = 0; k < n; ++k) {
        const int position = static_cast<int>(gathered.centres.size()) + 1;
        if (position > direct.largest_atom_total) {
          job_log().list("itot too large", position, direct.largest_atom_total);
          job_log().list("ia ja ", atom, j);
          SPLAT();
        }
        const std::int32_t centre = centres[static_cast<std::size_t>(k)];
        const std::int32_t radius = radii[static_cast<std::size_t>(k)];
        if (centre < 1 || centre > layout.atoms) damaged("rcutmempr", "centre");
        if (radius < 0 || radius > largest_cutoff_radius) damaged("rcutmempr", "radius");
        gathered.centres.push_back(centre);
        gathered.radii.push_back(radius);
      }
    }
  }
  return gathered;
}

// Passes the integers as raw bytes, so RDVECDI gets them back only on a machine with the same byte
// order.
void WRIVECDB(int unit_number, int record, std::span<const std::int32_t> values) {
  unit(unit_number).write_direct(record, std::as_bytes(values));
}

void RDVECDI(int unit_number, int record, std::span<std::int32_t> values) {
  unit(unit_number).read_direct(record, std::as_writable_bytes(values));
}

}  // namespace torvex
