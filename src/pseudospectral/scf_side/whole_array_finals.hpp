#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "gradient/gradient_array.hpp"
#include "pseudospectral/block_columns.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/scf_side/superblock_accumulators.hpp"
#include "two_electron/setup/block_classes.hpp"

// The final Coulomb steps of an image in the forms that the memory-blocked and the multipole
// SCF-side drivers take: the Coulomb vectors combined (with the far field's potentials first),
// and their products with Q and R into one J array that holds every atom's rows one after the
// other. The Coulomb vectors are the one-column blocks (h, 1, k) of the block memory, kinds
// 41..50; for class level e the potentials 3e + 38 (the whole), 3e + 39 and 3e + 40 (the one-atom
// pairs, plain and of high angular momentum), 2e + 45 and 2e + 46 (the pairs on two atoms by
// overlap class). Per-atom far potentials X are (128, natom, sets): X(g, a, s) at
// g + 128 ((a - 1) + natom (s - 1)).
namespace torvex {

/// ADDCAT: vector (i, 1, k) += X(., a, ip) over rows 1..npts; an absent vector is made, cleared,
/// and takes the column.
void ADDCAT(BlockMemory& memory, int natoms, int a, int i, int ip, int k, int npts,
            std::span<const double> x);
/// CPCMUL: vector (i, 1, k) += column col of set ip of X (128, nc, sets), an absent vector made
/// as a copy.
void CPCMUL(BlockMemory& memory, int npts, int i, int ip, int k, int col, int nc, std::span<const double> x);
/// CPMULAT: vector (i, 1, k) += Y(., a, ip) for every atom a, Y (128, natom, sets), an absent
/// vector made as a copy of the first.
void CPMULAT(BlockMemory& memory, int natoms, int npts, int i, int ip, int k, std::span<const double> y);

/// SUMCRP on the block memory, for Hamiltonians 1..nh: 42 += 43, 45 += 46, 48 += 47, 50 += 49,
/// then 41 := -(41 + 42 + 48) and 44 := -(44 + 45 + 50) (each merge an absent destination made
/// as a copy, an absent source skipped). At `print` (print_levels element 195) 2 or more the sum
/// of |v| of every kind before, " sum crpt(ig,i,ih) ", and after, " sum crpt(ig,i,ih) fin".
void SUMCRP(BlockMemory& memory, int nh, int npts, int print);

/// The far field of a multipole run: the switch (multipole_control word 1; 1: one density, its
/// potentials of set `set`, word 2) and the number of Hamiltonians otherwise.
struct MultipoleSwitch {
  int on = 0;
  int set = 1;
  int nham = 1;
  int jcor = 0;
};

/// SUMCRPMPOL: SUMCRP preceded by the far field's terms, over nh = 1 (switch on) or nham
/// Hamiltonians: " sum bef mults crpt(ig,i,ih) " lines at `print` 2, then for h = 1..nh with set
/// ip (the switch's set, or h): column 1 of X into kind 41 and, at jcor > 1, column 2 into 43
/// (CPCMUL, X (128, nc, sets)), every atom's column of Y into 47 (CPMULAT).
void SUMCRPMPOL(BlockMemory& memory, const MultipoleSwitch& far, int natoms, int npts, int nc,
                std::span<const double> y, std::span<const double> x, int print);

/// SUMCRPBIG: SUMCRP on the ten arrays of the memory-blocked drivers for their first nb grid
/// blocks, every Hamiltonian h = 1..nh (nh = nham - 1 with GVB pairs, else nham) merged over all
/// blocks at once (CPRCZZ), all 128 rows of the 41 and 44 columns negated. At `print` 2 or more,
/// per block and Hamiltonian, the column number (b - 1) nh + h and the sum of |v| of the ten
/// kinds, before and after.
void SUMCRPBIG(SuperblockAccumulators& accumulators, int nb, int nham, bool gvb_pairs, int print);

/// What the final Coulomb products of one image read: every atom's blocks (atom a at a - 1), the
/// block-pair overlap estimates psolij(b1, b2, A, B), the class word and the cut-offs "qjrat.....",
/// "bc pair 1.", "bc pair 2." (keycut 15, 21, 24).
struct CoulombFinalImage {
  BlockMemory& memory;
  std::span<const AtomProductBlocks> atoms;
  std::function<double(int A, int b1, int B, int b2)> estimate;
  int class_word = 1;
  double cutoff = 0, first_pair = 0, second_pair = 0;
};

/// The levels and switches the products are made under: jcor, kcor, jksep, exchange_layout and
/// the derivative flag (the condition of the whole-potential product of the gradient form), and
/// the far field's switch, set and per-atom potentials (128, natom, sets).
struct CoulombFinalSwitches {
  int jcor = 0, kcor = 0, jksep = 0, exchange_layout = 1;
  bool derivative = false;
  int multipole = 0, multipole_set = 1;
  std::span<const double> far_potentials;
};

/// The one J array of the memory-blocked drivers: the rows of atoms 1..natom one after the other,
/// each in its layout (BLIND), atom a's row starting at `off` words.
struct WholeJArray {
  std::span<double> values;
  std::span<const AtomRow> rows;
};

/// JFINALBIG: the Coulomb products of atom a (Hamiltonian 1) into its row at `off`, for every
/// class level e: the one-atom pairs (jcor >= 2: potential 2e + 46; jcor >= 4: 3e + 39 or, with a
/// block of high angular momentum, 3e + 40), for every other atom c the pairs on two atoms
/// (jcor >= 4: 2e + 46, or 2e + 45 below "bc pair 2.", none below "bc pair 1."), and for every atom
/// the whole potential 3e + 38. With jcor 1 and the far field on, the atom's own far potential
/// first goes through the temporary kind 16 (ADDCAT, KILLTMP). No test of which atoms have Q and R.
void JFINALBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int a, int npts,
               std::size_t off, const WholeJArray& j);
/// JFINALGBIG: JFINALBIG's products in their gradient form (QJRATGBIG) into `coulomb`, the
/// weights read from the J array; the whole potential only when jcor != -1 and (jksep = 1, the
/// derivative flag, kcor = -1 or exchange_layout 2).
void JFINALGBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int a, int npts,
                std::size_t off, const WholeJArray& j, Gradient& coulomb, double cart_norm_d);
/// FINALSBIG: JFINALBIG (with the derivative flag JFINALGBIG into `coulomb`) for every atom, each
/// row at the sum of the lengths before it. No K, no rows on disk.
void FINALSBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int npts,
               const WholeJArray& j, Gradient* coulomb = nullptr, double cart_norm_d = 0);

}  // namespace torvex
