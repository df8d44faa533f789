#pragma once

#include <functional>
#include <span>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"

// Routines on the per-point blocks of the paged block memory, keyed as the block memory keys them
// (1-based first index, block and kind): the Coulomb accumulator columns of an image, merges of one
// kind into another, sums of magnitudes, and the exchange intermediates' sign, merge with a Coulomb
// potential and contraction with the basis values. A shell list `functions` gives nf of the atom's
// blocks 1.. in order (functions[b - 1]); `levels` their class levels. An absent source block is
// skipped, an absent destination is made where the routine says.
namespace torvex {

/// The first index of an exchange intermediate of atom B (1-based) for Hamiltonian h:
/// layout 1 keys by atom, layout 2 by Hamiltonian, x = (p - 1) h + (2 - p) B; with the
/// per-Hamiltonian switch (the third word of hamiltonian_switches set and int_options(412) not its
/// own index) x = (h - 1) natom + B.
struct ExchangeKeying {
  int layout = 1;
  bool per_hamiltonian = false;
  int natoms = 0;
  int key(int atom, int h) const {
    if (per_hamiltonian) return (h - 1) * natoms + atom;
    return (layout - 1) * h + (2 - layout) * atom;
  }
};

/// CRPHACK: for slots ih = 1..nham and kinds 41..50 in that order a new cleared column (ih, 1,
/// kind); an older entry of the key is replaced, its page not freed.
void CRPHACK(BlockMemory& memory, int nham, int npts);
/// CRPHACKSMALL: CRPHACK for slot 1 only, the ten columns not cleared.
void CRPHACKSMALL(BlockMemory& memory, int npts);

/// CPRC2: block (c, j, kto) += block (c, j, kfrom) for every block j of atom c; an absent source
/// does nothing, an absent destination is made as an exact copy (GXBC), else the source is added
/// (GXBP). Rows 1..npts.
void CPRC2(BlockMemory& memory, int c, std::span<const int> functions, int npts, int kfrom, int kto);
/// CPRC2OP: CPRC2 under the key c + off (the second density's products, off = natom).
void CPRC2OP(BlockMemory& memory, int c, int off, std::span<const int> functions, int npts, int kfrom,
             int kto);

/// SUMAREC: sum |x| over rows 1..npts and columns 1..ncol of block (s, j, kind); 0 when absent.
double SUMAREC(const BlockMemory& memory, int s, int j, int kind, int ncol, int npts);

/// CHSGNXA: the exchange intermediates (x, b, kind) of every block b of atom B (derivative blocks
/// included, as many as `functions` lists) negated over rows 1..npts, x = keying.key(B, h).
void CHSGNXA(BlockMemory& memory, const ExchangeKeying& keying, int atom, std::span<const int> functions,
             int npts, int h, int kind);

/// JKMERGE: a Coulomb potential carried to the exchange side. For every block s of atom a with
/// level >= c whose R values (a, s, 1) exist, when the column u = (ih, 1, kU) exists:
/// O(g, mu) += 2 u(g) R(g, mu) into block (x, s, kO), x = keying.key(a, ih), made cleared when
/// absent (TWOJMK). Contracted with Q, the merged block then gives the Coulomb term with the exchange.
void JKMERGE(BlockMemory& memory, const ExchangeKeying& keying, int a, std::span<const int> functions,
             std::span<const int> levels, int ih, int c, int npts, int kU, int kO);

/// One atom's blocks as a contraction reads them: nf, class level and largest |R| (or |Q|) of
/// each block 1.. (index b - 1).
struct AtomBlockColumns {
  int atom = 1;
  std::span<const int> functions;
  std::span<const int> levels;
  std::span<const double> maxima;
};

/// REXAT: K -= sum_g R_mu(g) O_nu(g), the intermediates O (x, b, kind) of atom B, x =
/// keying.key(B, h), contracted with the R values (A, a, 1) of atom A. Blocks a of A with class
/// level above 1 and R; blocks b of B with class level above 1 and O; no block-set test; a pair
/// is left out when Rmax(A, a) sizes(b) < cutoff (keycut 17, "qex/rexat."). `into_first` (which
/// = 1): QEXBL into target(a, b), the nf(A, a) x nf(B, b) slot (a, b, B) of A's K row h; else
/// QEXBLT into target(a, b) as the slot (b, a, A) of B's row, nf(B, b) x nf(A, a).
void REXAT(const BlockMemory& memory, const ExchangeKeying& keying, const AtomBlockColumns& r_side,
           const AtomBlockColumns& intermediates, bool into_first, int npts, int h, int kind,
           std::span<const double> sizes, double cutoff,
           const std::function<MatrixView(int a, int b)>& target);

/// One atom's blocks as the exchange pair loop reads them: nf and class level of each block 1..
/// (index b - 1), of which the first `basis_blocks` are basis blocks and the rest derivative blocks.
struct AtomShellLevels {
  int atom = 1;
  std::span<const int> functions;
  std::span<const int> levels;
  int basis_blocks = 0;
};

/// A class pass c of the exchange terms: the main pass (second = false) or the second pass from
/// the Q D products; the class word L; int_options(13) set: derivative blocks join every pass
/// (else only at level L).
struct ExchangePass {
  bool second = false;
  int c = 1;
  int class_word = 1;
  bool every_derivative_block = false;
};

/// KGUTS: the exchange intermediates of one atom pair (a, b) from the potential integrals of its
/// shell pairs, potentials(s, t) = A(g, mu + nf(a, s) nu) of shell s of a with t of b (no columns:
/// not computed); for a = b only t <= s. A shell takes part when its level is at least c and it
/// is a basis block, or its level is L, or every derivative block joins. Per shell pair:
///   I side: O(xa, s, kOa)(g, mu) += sum_nu A_mu,nu(g) X(b, t, kXb)(g, nu)   (KOPI, KOPI0 when new)
///   J side: O(xb, t, kOb)(g, nu) += sum_mu A_mu,nu(g) X(a, s, kXa)(g, mu)   (KOPJ, KOPJ0 when new)
/// xa, xb the exchange keys of a and b for ih; the inputs X are keyed by atom. The second pass
/// writes no shell whose level equals c; the J side is left out on the diagonal pair and, under
/// layout 2, for a != b. New output blocks are taken uncleared and overwritten.
void KGUTS(BlockMemory& memory, const ExchangeKeying& keying, const ExchangePass& pass,
           const AtomShellLevels& a, const AtomShellLevels& b, int ih, int npts, int kXa, int kXb, int kOa,
           int kOb, const std::function<ConstMatrixView(int s, int t)>& potentials);

}  // namespace torvex
