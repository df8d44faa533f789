#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "records/units.hpp"

namespace torvex {

/// Bonded fragments: fragment[a] numbers the fragment of atom a from 1 in the order of their first
/// atoms, -1 for an atom whose flag is 0 (left out, counted in no fragment).
struct Fragments {
  int count = 0;
  std::vector<int> fragment;
};
/// bonded(a, b) = 1 for bonded atoms (atom x atom, any leading dimension).
Fragments FRAG(std::span<const std::int32_t> atom_flags, BasicMatrixView<const std::int32_t> bonded);

/// 1 when a bond between elements za and zb counts as heteroatomic: different elements, except C-H.
int ISHETERO(int za, int zb);
/// The second rule: 1 unless C-C with n < 2, C-C in hetero mode 4, or C-H.
int GMPHETERO(int za, int zb, int n, int hetero_mode);

/// Core and minimal-basis orbital counts per atom, less the electron pairs an effective core
/// potential replaces (rounded down, or up with round_up: int_options(222) = 1); 0 for atoms left out.
struct CoreCounts {
  int core_total = 0;
  int minimal_total = 0;
  std::vector<int> core;
  std::vector<int> minimal;
};
CoreCounts COUNTCOR2(std::span<const std::int32_t> atomic_numbers, std::span<const std::int32_t> atom_flags,
                     std::span<const std::int32_t> ecp_core_electrons, bool round_up);
/// The totals alone.
CoreCounts COUNTCOR(std::span<const std::int32_t> atomic_numbers, std::span<const std::int32_t> atom_flags,
                    std::span<const std::int32_t> ecp_core_electrons, bool round_up);
/// Frozen core orbitals: the core total when the frozen-core switch (job flag 5) is 2 or more, else 0.
int FREZMP(int frozen_core_switch, int core_total);

/// One GVB natural-orbital pair: CI coefficients and the two orbital columns (0-based).
struct GvbPair {
  double c1 = 0, c2 = 0;
  int first = 0, second = 0;
};
/// Replaces each pair's natural orbitals u, v by the pair orbitals p u + q v and p u - q v, with
/// g = (c1 + c2) / (2 (c1 - c2)), p = sqrt(1/2 + g), q = sqrt(1/2 - g).
void GVBORBS(std::span<const GvbPair> pairs, MatrixView C);

/// The screening (pseudo-overlap) blocks of the current atom b against every atom a:
/// S(d, j, a) for block d of b and block j of a, and its transpose T(j, d, a); 36 x 36 x 200 each.
struct PseudoOverlap {
  static constexpr int max_blocks = 36;
  static constexpr int max_atoms = 200;
  static constexpr std::size_t size = std::size_t{max_blocks} * max_blocks * max_atoms;
  std::vector<double> S = std::vector<double>(size);
  std::vector<double> T = std::vector<double>(size);
  double& s(int d, int j, int a) { return S[d + max_blocks * (j + max_blocks * a)]; }
  double& t(int j, int d, int a) { return T[j + max_blocks * (d + max_blocks * a)]; }
};

/// Reads the next two records of the pair screening file for atom b (0-based): 200 positions
/// (1-based into the vector, 0 for none) and the vector length n, then n reals, taken as S(d, j, a)
/// with j fastest. A failed read, a length outside 0..259200 or a position whose blocks would lie
/// outside the vector is the read error (" Error reading from unit 87 in subr rdsudo", fatal).
void RDSUDO(Unit& screening, int b, std::span<const std::int32_t> block_counts, PseudoOverlap& overlap);
/// T(j, d, a) = S(d, j, a) for the blocks d of atom b and the blocks j of every atom a.
void SYMSUDO(int b, std::span<const std::int32_t> block_counts, PseudoOverlap& overlap);

}  // namespace torvex
