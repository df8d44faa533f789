#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_basis.hpp"

namespace torvex {

// The density of every one-centre block pair expressed in the one-centre Hermite components of its
// pair type, for the three-centre path. For Hermite component t of the pair (b1, b2) of atom A
//
//   rho_t = 2 sum_e c_e D(r0 + a_e, c0 + b_e)
//
// over the entries e of the transposed one-centre transfer of the type (product a_e, b_e of the two
// shells' components in the integrals' order, coefficient c_e), with r0, c0 the numbers of atom A's
// functions before b1 and b2 and D the atom's diagonal density block as it is stored (both
// triangles; nothing is symmetrised). Pair types up to dd.

/// The transposed one-centre transfer of one pair type: per Hermite component, its entries.
struct OneCentreDensityMap {
  int components = 0;  // pair_hermite_1c_count(type)
  std::vector<std::int32_t> count;
  std::vector<std::int32_t> product;  // 1-based product number (first component slowest), e * components + t
  std::vector<double> coefficient;    // e * components + t
};

/// The map of a pair type (TRNSAA): ss the single entry 1.0; ps..dd from the sparse transfer maps.
/// A type above dd ends the run ("Code in llb >2 in recur").
OneCentreDensityMap TRNSAA(int pair_type);

/// Where the atoms' diagonal density blocks are: (m, m, natom), element (p, q) of atom a (0-based)
/// at p + m (q + m a), p and q numbered over the atom's own functions.
struct AtomBlockDensity {
  std::span<const double> blocks;
  int dimension = 0;                                   // m
  std::span<const std::int32_t> atom_function_offset;  // per atom (0-based): functions before it
};

/// rho of one block pair of one atom (FOLDAA) into `result` (components words). A map entry of
/// product 0 ends the run ("ZERO IBCO IN FOLDAA" on the log).
void FOLDAA(const OneCentreDensityMap& map, int pair_type, int r0, int c0, const double* atom_block, int m,
            std::span<double> result);

/// rho of every block pair of every atom into `rho` (pair_hermite_total words), each block pair at
/// its atom_pair_hermite_offset (TRNSFMAADEN): the pair types in order of first appearance over the
/// kinds, each type's map made once and folded into every block pair of that type on every atom of
/// the kinds that hold it.
void TRNSFMAADEN(const AtomPairLists& lists, const PairBasis& basis, const AtomBlockDensity& density,
                 std::span<double> rho);

/// The array of rho of every block pair of every atom (ZTRNSFMAA): pair_hermite_total words, filled
/// by TRNSFMAADEN.
std::vector<double> ZTRNSFMAA(const AtomPairLists& lists, const PairBasis& basis,
                              const AtomBlockDensity& density);

}  // namespace torvex
