#pragma once

#include <functional>
#include <span>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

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

/// One atom's blocks as a contraction reads them: nf, class level, largest |R| (or |Q|) and block
/// set number of each block 1.. (index b - 1).
struct AtomBlockColumns {
  int atom = 1;
  std::span<const int> functions;
  std::span<const int> levels;
  std::span<const double> maxima;
  std::span<const int> block_sets;
};

/// Where a contraction's product goes: target(a, b) for block a of the Q (or R) side atom A and
/// block b of atom B. With `into_first` (which = 1) it is the nf(A, a) x nf(B, b) slot (a, b, B) of
/// A's row h, the kernels' direct form; else the slot (b, a, A) of B's row, nf(B, b) x nf(A, a),
/// the transposed form.
using ContractionTarget = std::function<MatrixView(int a, int b)>;

/// QEXAT: K -= sum_g Q_mu(g) O_nu(g), the intermediates O (x, b, kind) of atom B, x =
/// keying.key(B, h), with the Q values (A, a, 2) of atom A. Blocks a of A of class level c with
/// Q, blocks b of B of level at least c; a pair is left out when sb(A, a) < sb(B, b), and when
/// Qmax(A, a) sizes(b) < cutoff (keycut 17, "qex/rexat."). QEXBL, or QEXBLT (see ContractionTarget).
void QEXAT(const BlockMemory& memory, const ExchangeKeying& keying, const AtomBlockColumns& q_side,
           const AtomBlockColumns& intermediates, bool into_first, int c, int npts, int h, int kind,
           std::span<const double> sizes, double cutoff, const ContractionTarget& target);
/// REXAT: QEXAT with the R values (A, a, 1): blocks of class level above 1 on both sides, no
/// class pass, no block-set test, the bound Rmax(A, a) sizes(b).
void REXAT(const BlockMemory& memory, const ExchangeKeying& keying, const AtomBlockColumns& r_side,
           const AtomBlockColumns& intermediates, bool into_first, int npts, int h, int kind,
           std::span<const double> sizes, double cutoff, const ContractionTarget& target);

/// How QJRAT chooses the potential of a block pair: mode 1 by the pair's overlap estimate
/// (below "bc pair 1." left out, below "bc pair 2." the second choice), mode -1 the second choice
/// when either block has the angular flag, else the first. A choice is a potential kind with its
/// scale (the sum of |v| over the points).
struct PotentialChoice {
  int mode = 0;
  std::function<double(int a, int b)> estimate;  // psolij of (block of A, block of B)
  std::span<const int> angular_q, angular_r;
  int first_kind = 0, second_kind = 0;
  double first_scale = 0, second_scale = 0;
  double first_pair = 0, second_pair = 0;  // keycut 21, 24
};

/// QJRAT: J -= sum_g Q_mu(g) v(g) R_nu(g) for blocks b of atom B of level at least c with R, and
/// blocks a of atom A of level c with Q and sb(A, a) >= sb(B, b); v the column (h, 1, kind) of the
/// pair's choice (left out when absent), the pair left out when Qmax(A, a) scale Rmax(B, b) <
/// cutoff (keycut 15, "qjrat....."). QJRBL, or QJRBLT (see ContractionTarget).
void QJRAT(const BlockMemory& memory, const AtomBlockColumns& q_side, const AtomBlockColumns& r_side,
           bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
           const ContractionTarget& target);
/// QJRATBIG: QJRAT into the J array of the memory-blocked drivers, the target at its offset.
void QJRATBIG(const BlockMemory& memory, const AtomBlockColumns& q_side, const AtomBlockColumns& r_side,
              bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
              const ContractionTarget& big_target);

/// One atom's blocks as the Coulomb products and their gradient forms read them, index b - 1 for
/// block b: nf, class level, largest |Q| and |R| over the points, block set number, the angular
/// flag, and the parent basis block (a basis block names itself). The first `basis_blocks` are
/// basis blocks, the rest derivative blocks.
struct AtomProductBlocks {
  int atom = 1;
  std::span<const int> functions;
  std::span<const int> levels;
  std::span<const double> q_maxima, r_maxima;
  std::span<const int> block_sets;
  std::span<const int> angular;
  std::span<const int> parents;
  int basis_blocks = 0;
  /// The basis blocks with their Q (or R) maxima, as QJRAT reads a side.
  AtomBlockColumns q_side() const { return side(q_maxima); }
  AtomBlockColumns r_side() const { return side(r_maxima); }

 private:
  AtomBlockColumns side(std::span<const double> maxima) const {
    const auto n = static_cast<std::size_t>(basis_blocks);
    return {atom, functions.first(n), levels.first(n), maxima.first(n), block_sets.first(n)};
  }
};

/// Where a Coulomb gradient product goes: the pair weights P (the slots that ContractionTarget
/// names for a pair of basis blocks, read), the gradient (array 7) and the d normalisation.
struct CoulombGradientTarget {
  ContractionTarget weights;
  Gradient* gradient = nullptr;
  double cart_norm_d = 0;
};

/// The gradient form of QJRAT, in two passes, A on the Q side and B on the R side:
///   derivative blocks d of A (level c, with Q) against basis blocks b of B (level >= c, with R):
///     S = f R_b P(p, b) over the parent p's functions, g(A) += sum_g Q_d(g) S(g) V(g) (GASSBLJ);
///   basis blocks a of A (level c, with Q) against derivative blocks d of B (level >= c, with R):
///     S = f Q_a P(a, p), g(B) += sum_g R_d(g) S(g) V(g);
/// f = -1/2 for equal block set numbers and -1 otherwise; the choice of V, the block-set test and
/// the bound Qmax s Rmax >= cutoff as in QJRAT, on the derivative block's own maxima and flags.
/// QJRATGDEB: this form with a scratch array of its own (no caller).
void QJRATGDEB(const BlockMemory& memory, const AtomProductBlocks& q_side, const AtomProductBlocks& r_side,
               bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
               const CoulombGradientTarget& target);
/// QJRATGBIG: the same with the weights read from the J array of the memory-blocked drivers at the
/// current atom's offset (the weights of `big_target`).
void QJRATGBIG(const BlockMemory& memory, const AtomProductBlocks& q_side, const AtomProductBlocks& r_side,
               bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
               const CoulombGradientTarget& big_target);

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
/// KGUTSOP: KGUTS for density ih of the one-density drivers: outputs keyed (ih - 1) natom + atom,
/// inputs off + atom; the J side still left out under `layout` 2 for a != b.
void KGUTSOP(BlockMemory& memory, int layout, int natoms, const ExchangePass& pass, const AtomShellLevels& a,
             const AtomShellLevels& b, int ih, int off, int npts, int kXa, int kXb, int kOa, int kOb,
             const std::function<ConstMatrixView(int s, int t)>& potentials);

/// The per-block data of one image that the density products read, 0-based by atom and block:
/// R and Q, each block's function count, first function and class level, and the class word L.
struct DensityProductImage {
  const GridBlockColumns& r;
  const GridBlockColumns& q;
  const std::vector<std::vector<int>>& functions;
  const std::vector<std::vector<int>>& first_function;
  const std::vector<std::vector<int>>& levels;
  int class_word = 1;
};

/// SIGMAS: the density products of the blocks h of atom c (1-based), Y_nu(g) = sum_mu X_mu(g)
/// D_mu,nu, into blocks (c + key_offset, h, kind), each made cleared at its first contribution:
///   from R, a pair (mu's block, nu's block) counted at level l = the smaller of their levels:
///     kind 6 (l = 1) or 7 (l = 2) for mu on atom c, kind 3 or 4 for mu on the other atoms (those
///     only when `small` is false: they then come from the occupied orbitals);
///   on a grid of two classes, from Q over the first-class blocks mu, doubled for a second-class
///   nu: kind 8 for mu on atom c, merged into kind 5 (CPRC2), kind 5 for the others.
/// `density` is nbf x nbf, symmetric.
void SIGMAS(BlockMemory& memory, const DensityProductImage& image, ConstMatrixView density, int c, bool small,
            int npts, int key_offset = 0);
/// SIGMASOP: SIGMAS for the second density, its products under the key c + natom.
void SIGMASOP(BlockMemory& memory, const DensityProductImage& image, ConstMatrixView density, int c,
              bool small, int npts);

}  // namespace torvex
