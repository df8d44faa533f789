/*
 * Groups flagged atoms into bonded fragments, classifies bonds by element, counts core and
 * minimal-basis orbitals, mixes orbital pairs and loads pseudo-overlap blocks. The helpers keep no
 * state between calls; results go back by value or into the caller's matrix or PseudoOverlap. An
 * atom flag of 0 leaves the atom out of both the fragment search and the orbital counts. RDSUDO
 * fills S for one atom b and finishes through SYMSUDO, so S and T agree for that atom on return.
 */
#include "molecule/fragments.hpp"

#include <cmath>

#include "records/record_packing.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

// Labels double as the work state: -1 is left out, 0 is still unassigned, a positive number is
// final. The variable remaining counts the zeros, which guarantees that the search for a first
// atom finds one.
Fragments FRAG(std::span<const std::int32_t> atom_flags, BasicMatrixView<const std::int32_t> bonded) {
  const int na = static_cast<int>(atom_flags.size());
  Fragments result{0, std::vector<int>(na, 0)};
  int remaining = 0;
  for (int a = 0; a < na; ++a) {
    if (atom_flags[a] == 0) {
      result.fragment[a] = -1;
    } else {
      ++remaining;
    }
  }
  while (remaining > 0) {
    // A new fragment from the first unassigned atom, grown by sweeps until it stops growing.
    int first = 0;
    while (result.fragment[first] != 0) ++first;
    result.fragment[first] = ++result.count;
    --remaining;
    for (bool grew = true; grew && remaining > 0;) {
      // Atoms labelled during a sweep are expanded in the same sweep only if their index lies
      // ahead of j. For the chain 0-2-1-3 the first sweep labels 2 and then 1, and a second sweep
      // is needed to reach 3 from 1.
      grew = false;
      for (int j = 0; j < na; ++j) {
        if (result.fragment[j] <= 0) continue;
        for (int k = 0; k < na; ++k) {
          // The labelled atom is always the row index, so the bond table must be filled
          // symmetrically for the result not to depend on atom order.
          if (result.fragment[k] == 0 && bonded(j, k) == 1) {
            result.fragment[k] = result.fragment[j];
            --remaining;
            grew = true;
          }
        }
      }
    }
  }
  return result;
}

int ISHETERO(int za, int zb) {
  if ((za == 6 && zb == 1) || (za == 1 && zb == 6)) return 0;
  return za != zb ? 1 : 0;
}

// Unlike ISHETERO, equal elements other than carbon give 1 here. The order of the tests matters:
// C-H with n < 2 is first set to 1 and only the last test brings it back to 0.
int GMPHETERO(int za, int zb, int n, int hetero_mode) {
  int ihet = 1;
  if (n < 2 && za == 6) ihet = zb != 6 ? 1 : 0;
  if (zb == 6 && hetero_mode == 4 && za == 6) ihet = 0;
  if ((za == 6 && zb == 1) || (za == 1 && zb == 6)) ihet = 0;
  return ihet;
}

namespace {

// Core and minimal-basis (core plus valence) orbitals of the elements, by ranges of atomic number.
struct ElementRange {
  int last_z, core, minimal;
};
// Upper bounds are inclusive and must stay ascending, because the lookup takes the first range
// that reaches z; z = 26 falls in {30, 9, 15}.
constexpr ElementRange element_orbitals[] = {
    {2, 0, 1},    {4, 1, 2},    {10, 1, 5},   {12, 5, 6},   {18, 5, 9},   {20, 9, 10},  {30, 9, 15},
    {36, 14, 18}, {38, 18, 19}, {48, 18, 24}, {54, 23, 27}, {56, 27, 28}, {57, 27, 33}, {71, 27, 40},
    {80, 34, 40}, {86, 39, 43}, {88, 43, 44}, {89, 43, 49}, {103, 43, 56}};

ElementRange orbitals_of(int z) {
  if (z >= 1)
    for (const ElementRange& range : element_orbitals)
      if (z <= range.last_z) return range;
  // Atomic numbers below 1 or above 103 count no orbitals.
  return {0, 0, 0};
}

}  // namespace

CoreCounts COUNTCOR2(std::span<const std::int32_t> atomic_numbers, std::span<const std::int32_t> atom_flags,
                     std::span<const std::int32_t> ecp_core_electrons, bool round_up) {
  const std::size_t na = atomic_numbers.size();
  CoreCounts counts{0, 0, std::vector<int>(na, 0), std::vector<int>(na, 0)};
  for (std::size_t a = 0; a < na; ++a) {
    if (atom_flags[a] == 0) continue;
    const int e = ecp_core_electrons[a];
    // Three replaced electrons remove one orbital, or two with round_up. For z = 26 and e = 10,
    // five pairs leave 9 - 5 = 4 core and 15 - 5 = 10 minimal orbitals.
    const int pairs = round_up ? (e + 1) / 2 : e / 2;
    const ElementRange element = orbitals_of(atomic_numbers[a]);
    counts.core[a] = element.core - pairs;
    counts.minimal[a] = element.minimal - pairs;
    counts.core_total += counts.core[a];
    counts.minimal_total += counts.minimal[a];
  }
  return counts;
}

CoreCounts COUNTCOR(std::span<const std::int32_t> atomic_numbers, std::span<const std::int32_t> atom_flags,
                    std::span<const std::int32_t> ecp_core_electrons, bool round_up) {
  const CoreCounts all = COUNTCOR2(atomic_numbers, atom_flags, ecp_core_electrons, round_up);
  // The per-atom vectors come back empty and must not be indexed.
  return {all.core_total, all.minimal_total, {}, {}};
}

int FREZMP(int frozen_core_switch, int core_total) {
  return frozen_core_switch >= 2 ? core_total : 0;
}

void GVBORBS(std::span<const GvbPair> pairs, MatrixView C) {
  for (const GvbPair& pair : pairs) {
    // Real roots need c1 and c2 of opposite sign, or one of them zero. With c1 = 0.9 and c2 =
    // -0.1, g = 0.4, p^2 = 0.9 and q^2 = 0.1; since p^2 + q^2 = 1, orthonormal u and v give
    // normalised orbitals that overlap by p^2 - q^2 = 2g.
    const double g = 0.5 * (pair.c1 + pair.c2) / (pair.c1 - pair.c2);
    const double p = std::sqrt(0.5 + g), q = std::sqrt(0.5 - g);
    const auto u = C.column(pair.first), v = C.column(pair.second);
    for (std::size_t k = 0; k < C.rows(); ++k) {
      // Both old values are saved first, since u[k] is overwritten before v[k] is formed.
      const double uk = u[k], vk = v[k];
      u[k] = p * uk + q * vk;
      v[k] = p * uk - q * vk;
    }
  }
}

void SYMSUDO(int b, std::span<const std::int32_t> block_counts, PseudoOverlap& overlap) {
  for (std::size_t a = 0; a < block_counts.size(); ++a) {
    const int atom = static_cast<int>(a);
    for (int d = 0; d < block_counts[b]; ++d)
      for (int j = 0; j < block_counts[a]; ++j) overlap.t(j, d, atom) = overlap.s(d, j, atom);
  }
}

void RDSUDO(Unit& screening, int b, std::span<const std::int32_t> block_counts, PseudoOverlap& overlap) {
  const auto read_error = [&] {
    GIVEUP();
    out().format("(1X,\"Error reading from unit\",I3,\" in subr \",A)", screening.number(), "rdsudo");
    SPLAT();
  };
  constexpr int positions_count = PseudoOverlap::max_atoms;
  constexpr std::int32_t max_length =
      PseudoOverlap::max_blocks * PseudoOverlap::max_blocks * PseudoOverlap::max_atoms;
  std::vector<std::byte> record;
  if (!screening.try_read_record(record).ok()) read_error();
  std::vector<std::int32_t> position(positions_count);
  std::int32_t n = 0;
  RecordReader header(record);
  header.get(position);
  header.get(n);
  // The length is bounded before it sizes the value vector below.
  if (header.exhausted() || n < 0 || n > max_length) read_error();

  if (!screening.try_read_record(record).ok()) read_error();
  std::vector<double> values(n);
  RecordReader body(record);
  body.get(values);
  if (body.exhausted()) read_error();

  const int nb = block_counts[b];
  for (std::size_t a = 0; a < block_counts.size(); ++a) {
    // The product is formed in 64 bits so that the range test cannot overflow.
    const std::int64_t needed = static_cast<std::int64_t>(nb) * block_counts[a];
    const std::int32_t start = position[a];
    if (start < 0 || (start > 0 && start - 1 + needed > n)) read_error();
    std::int64_t next = start - 1;
    // Absent blocks are written as zeros, so values from a previously loaded atom do not linger.
    // In that case next starts at -1 but is never used.
    for (int d = 0; d < nb; ++d)
      for (int j = 0; j < block_counts[a]; ++j)
        overlap.s(d, j, static_cast<int>(a)) = start == 0 ? 0.0 : values[next++];
  }
  SYMSUDO(b, block_counts, overlap);
}

}  // namespace torvex
