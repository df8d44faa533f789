#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"
#include "storage/vector_records.hpp"
#include "two_electron/setup/build_blocks.hpp"

namespace torvex {

// The values of the open-shell and GVB orbitals (the orbital slots k = 1, 2, ...: orbital
// nfirst + k) at the points of a grid block, for the exchange terms of densities 2..nham: per slot
// one column (k, 1, kind) in the block memory.

/// The orbital slots: orbital slot k is column nfirst + k (1-based) of C.
struct OrbitalSlots {
  int nfirst = 0;  // orbital_counts word 1: the orbitals before the slots
  int norb = 0;    // orbital_counts word 4: the orbitals of C
  int count() const { return norb - nfirst; }
};

/// cmax(k, a): the largest |C(mu, nfirst + k)| over the functions mu of atom a.
class OrbitalAtomMaxima {
 public:
  static constexpr int largest_slot_count = 150;
  OrbitalAtomMaxima(int slots, int atoms);
  double& operator()(int k, int a) { return values_.at(index(k, a)); }
  double operator()(int k, int a) const { return values_.at(index(k, a)); }

 private:
  std::size_t index(int k, int a) const { return to_size(k - 1) + to_size(slots_) * to_size(a - 1); }
  int slots_;
  std::vector<double> values_;
};

/// CMAXI: cmax(k, a) for every slot, for the atoms whose `include` word is not 0 (the first word
/// of atom_table); the others keep their entries. The first of equal maxima is taken.
void CMAXI(const BuildBlocks& blocks, std::span<const int> include, ConstMatrixView C,
           const OrbitalSlots& slots, OrbitalAtomMaxima& cmax);

/// The source of RCAT: the R or Q columns of the image with their block maxima, and each block's
/// class level lev(a, b) (0-based atoms and blocks).
struct OrbitalSource {
  const GridBasisSet& basis;
  const GridBlockColumns& values;
  const std::vector<std::vector<int>>& levels;
};

/// The blocks of atom c (0-based) that orbital slot k takes at class level `level`, the filter that
/// RCAT and RCATB share: each block of that level with values in the source whose maximum times
/// cmax(k, c + 1) reaches `cutoff` (keycut 16) goes to add(V, coefficients), V its values
/// (npts x functions) and the coefficients C(nu, nfirst + k) of its functions.
template <class Add>
void for_each_slot_block(const OrbitalSource& source, int c, int k, int level, ConstMatrixView C,
                         const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff, int npts,
                         Add&& add) {
  const GridAtom& atom = source.basis.atoms[to_size(c)];
  for (std::size_t b = 0; b < atom.shells.size(); ++b) {
    const int ib = static_cast<int>(b);
    if (source.levels[to_size(c)][b] != level || !source.values.has(c, ib)) continue;
    if (source.values.maximum(c, ib) * cmax(k, c + 1) < cutoff) continue;
    const Block& block = atom.shells[b].block;
    const ConstMatrixView values =
        source.values.get(c, ib).block(0, 0, to_size(npts), to_size(block.functions()));
    add(values, std::span<const double>(&C(to_size(block.first_function), to_size(slots.nfirst + k - 1)),
                                        to_size(block.functions())));
  }
}

/// RCAT: column (k, 1, kind) += sum over the blocks b of atom c (0-based) with lev(c, b) = level
/// of sum_nu V_nu(g) C(nu, nfirst + k), V the source values; a block is skipped when its maximum
/// times cmax(k, c + 1) is below `cutoff` (keycut 16). The column is made when absent.
void RCAT(const OrbitalSource& source, int c, int k, int level, int kind, ConstMatrixView C,
          const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff, int npts,
          BlockMemory& memory);

/// The kinds of one set of orbital values: R on level 1, R on level 2, Q on level 1.
struct OrbitalValueKinds {
  int r_first, r_second, q_first;
};
inline constexpr OrbitalValueKinds orbital_kinds{21, 22, 25}, previous_orbital_kinds{23, 24, 26};
inline constexpr OrbitalValueKinds atom_orbital_kinds{31, 32, 35}, previous_atom_orbital_kinds{33, 34, 36};

/// RCQC (every atom) and RCQCAT (atom c only, `atom` >= 0): for every orbital slot the columns of
/// `kinds` are dropped and rebuilt by RCAT from R (levels 1, 2) and Q (level 1), and
/// the level-2 column is added into the level-1 one, which then holds the orbital's value at the
/// points. CMAXI is the caller's (RCQC runs it first; RCQCAT uses its maxima). With the previous
/// orbitals (iupdat = 1) the caller calls again with Cold, its maxima and the previous kinds.
void RCQC(const OrbitalSource& r, const OrbitalSource& q, int atom, const OrbitalValueKinds& kinds,
          ConstMatrixView C, const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff,
          int npts, BlockMemory& memory);

/// The coefficients of atom a's functions for every orbital slot, and each block's largest one.
struct AtomOrbitalCoefficients {
  std::vector<double> X;  // (function of a, slot), 62 reals a slot
  std::vector<double> M;  // (block of a, slot), 36 reals a slot
  static constexpr int function_stride = 62, block_stride = 36;
  double& x(int f, int k) { return X.at(to_size(f + function_stride * (k - 1))); }
  double& m(int b, int k) { return M.at(to_size(b - 1 + block_stride * (k - 1))); }
};

/// EQEVEC: X(., k) = C(functions of a, nfirst + k), M(b, k) the largest |X| over block b.
AtomOrbitalCoefficients EQEVEC(const BuildBlocks& blocks, int a, ConstMatrixView C,
                               const OrbitalSlots& slots);

/// DIEVEC: EQEVEC for the pair's atom a, zero for a slot whose cmax(k, a) is below the single-
/// precision 1e-12; with `rotation` (the diatomic frame) each block's coefficients are turned into
/// the pair's frame (VXBTD) and M holds the largest turned value.
AtomOrbitalCoefficients DIEVEC(const BuildBlocks& blocks, int a, ConstMatrixView C, const OrbitalSlots& slots,
                               const OrbitalAtomMaxima& cmax, const PairRotation* rotation);

}  // namespace torvex
