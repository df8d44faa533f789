/*
 * Works on the column blocks that a BlockMemory holds for one set of grid points, looked up by
 * key, block number and kind. SIGMAS multiplies basis function columns by the density, KGUTS turns
 * such columns into exchange intermediates, and QEXAT and REXAT contract those into matrix blocks.
 * QJRAT does the same for the Coulomb potential, and the QJRATG pair for its gradient. An absent
 * block comes back as a view without columns and counts as zero, so a step whose input is absent
 * is skipped. Levels, block sets and size estimates decide which pairs are worked on.
 */
#include "pseudospectral/block_columns.hpp"

#include <algorithm>
#include <vector>

#include "gradient/first_derivative_terms.hpp"
#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/pair_block_products.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// Both ends are included, which makes ten accumulator kinds for each key.
constexpr int first_accumulator = 41, last_accumulator = 50;

int blocks_of(std::span<const int> functions) {
  return static_cast<int>(functions.size());
}
// Blocks are numbered from 1 here and in the block memory, while the spans that describe them
// start at 0.
int nf(std::span<const int> functions, int b) {
  return functions[to_size(b - 1)];
}

// Block (key, j, kto) += block (key, j, kfrom), the destination made as a copy when absent.
void merge_block(BlockMemory& memory, int key, int j, int ncol, int npts, int kfrom, int kto) {
  // The source is looked up first, so an absent source leaves the destination as it is and does
  // not create it.
  const ConstMatrixView from = memory.find(key, j, kfrom, ncol, npts);
  if (from.columns() == 0) return;
  const MatrixView to = memory.find(key, j, kto, ncol, npts);
  if (to.columns() > 0) {
    GXBP(to, from);
  } else {
    // The last argument `true` asks for an uncleared block; that is enough here because the copy
    // fills it.
    GXBC(memory.NEWBLK(key, j, kto, ncol, npts, true), from);
  }
}

}  // namespace

// Makes the one-column accumulators of every Hamiltonian, keyed by its number. They are asked for
// cleared, so that contributions can be added from the start.
void CRPHACK(BlockMemory& memory, int nham, int npts) {
  for (int ih = 1; ih <= nham; ++ih)
    for (int kind = first_accumulator; kind <= last_accumulator; ++kind)
      memory.NEWBLK(ih, 1, kind, 1, npts, false);
}

// Makes the accumulators for key 1 only and leaves them uncleared, so each must be written before
// anything is added to it or read from it.
void CRPHACKSMALL(BlockMemory& memory, int npts) {
  for (int kind = first_accumulator; kind <= last_accumulator; ++kind)
    memory.NEWBLK(1, 1, kind, 1, npts, true);
}

void CPRC2(BlockMemory& memory, int c, std::span<const int> functions, int npts, int kfrom, int kto) {
  CPRC2OP(memory, c, 0, functions, npts, kfrom, kto);
}

// Adds kind kfrom to kind kto for each block under key c + off. The source stays in place, so
// calling it twice adds it twice.
void CPRC2OP(BlockMemory& memory, int c, int off, std::span<const int> functions, int npts, int kfrom,
             int kto) {
  for (int j = 1; j <= blocks_of(functions); ++j)
    merge_block(memory, c + off, j, nf(functions, j), npts, kfrom, kto);
}

// Takes the sum from SUMABLK, with an absent block giving 0, so callers need not ask whether it
// was ever made.
double SUMAREC(const BlockMemory& memory, int s, int j, int kind, int ncol, int npts) {
  const ConstMatrixView block = memory.find(s, j, kind, ncol, npts);
  return block.columns() == 0 ? 0.0 : SUMABLK(block, 1);
}

// Changes the sign in place for the exchange intermediates of one atom and Hamiltonian. A second
// call with the same arguments undoes the first.
void CHSGNXA(BlockMemory& memory, const ExchangeKeying& keying, int atom, std::span<const int> functions,
             int npts, int h, int kind) {
  const int x = keying.key(atom, h);
  for (int b = 1; b <= blocks_of(functions); ++b) {
    const MatrixView o = memory.find(x, b, kind, nf(functions, b), npts);
    if (o.columns() > 0) GXBCHS(o);
  }
}

void JKMERGE(BlockMemory& memory, const ExchangeKeying& keying, int a, std::span<const int> functions,
             std::span<const int> levels, int ih, int c, int npts, int kU, int kO) {
  // Three keys are in play: R stands under the plain atom number, the potential column under the
  // Hamiltonian, and the output under the exchange key made from both.
  const int x = keying.key(a, ih);
  for (int s = 1; s <= blocks_of(functions); ++s) {
    // Blocks below level c are left out; with c = 2, level 1 blocks get no contribution.
    if (levels[to_size(s - 1)] < c) continue;
    const int n = nf(functions, s);
    const ConstMatrixView r = memory.find(a, s, 1, n, npts);
    const ConstMatrixView u = memory.find(ih, 1, kU, 1, npts);
    if (r.columns() == 0 || u.columns() == 0) continue;
    MatrixView o = memory.find(x, s, kO, n, npts);
    // Asked for cleared, because TWOJMK then treats a new block and one with earlier contributions
    // alike.
    if (o.columns() == 0) o = memory.NEWBLK(x, s, kO, n, npts, false);
    TWOJMK(o, u.column(0), r);
  }
}

namespace {

// K -= X^T O of the pairs of blocks (a of the X side, b of the intermediates) that `keep` lets
// through, X the block of kind `values` (1 R, 2 Q).
template <class Keep>
void exchange_contraction(const BlockMemory& memory, const ExchangeKeying& keying,
                          const AtomBlockColumns& x_side, const AtomBlockColumns& intermediates,
                          bool into_first, int npts, int h, int kind, int values,
                          const ContractionTarget& target, Keep keep) {
  // The intermediates depend on the Hamiltonian and stand under the exchange key; the X columns do
  // not and stand under the atom number.
  const int x = keying.key(intermediates.atom, h);
  for (int a = 1; a <= blocks_of(x_side.functions); ++a) {
    const ConstMatrixView v = memory.find(x_side.atom, a, values, nf(x_side.functions, a), npts);
    if (v.columns() == 0) continue;
    for (int b = 1; b <= blocks_of(intermediates.functions); ++b) {
      // The screening comes before the lookup, so a pair that is left out costs neither a search
      // nor a product.
      if (!keep(a, b)) continue;
      const ConstMatrixView o = memory.find(x, b, kind, nf(intermediates.functions, b), npts);
      if (o.columns() == 0) continue;
      // `into_first` picks the kernel for the way the target block is stored. The target itself is
      // asked for with the X side's block first in both cases.
      if (into_first) {
        QEXBL(target(a, b), v, o);
      } else {
        QEXBLT(target(a, b), v, o);
      }
    }
  }
}

}  // namespace

void QEXAT(const BlockMemory& memory, const ExchangeKeying& keying, const AtomBlockColumns& q_side,
           const AtomBlockColumns& intermediates, bool into_first, int c, int npts, int h, int kind,
           std::span<const double> sizes, double cutoff, const ContractionTarget& target) {
  exchange_contraction(
      memory, keying, q_side, intermediates, into_first, npts, h, kind, 2, target, [&](int a, int b) {
        // The Q block must be exactly at level c and its partner at c or above: c = 1 pairs level
        // 1 with levels 1 and 2, and c = 2 pairs level 2 with level 2. The block-set test keeps
        // one order of two different sets, and an estimate equal to the cutoff is still computed.
        return q_side.levels[to_size(a - 1)] == c && intermediates.levels[to_size(b - 1)] >= c &&
               q_side.block_sets[to_size(a - 1)] >= intermediates.block_sets[to_size(b - 1)] &&
               sizes[to_size(b - 1)] * q_side.maxima[to_size(a - 1)] >= cutoff;
      });
}

void REXAT(const BlockMemory& memory, const ExchangeKeying& keying, const AtomBlockColumns& r_side,
           const AtomBlockColumns& intermediates, bool into_first, int npts, int h, int kind,
           std::span<const double> sizes, double cutoff, const ContractionTarget& target) {
  exchange_contraction(
      memory, keying, r_side, intermediates, into_first, npts, h, kind, 1, target, [&](int a, int b) {
        // R products are limited to pairs with both blocks above level 1. There is no block-set
        // test here, so both orders of a pair can pass.
        return r_side.levels[to_size(a - 1)] > 1 && intermediates.levels[to_size(b - 1)] > 1 &&
               r_side.maxima[to_size(a - 1)] * sizes[to_size(b - 1)] >= cutoff;
      });
}

namespace {

// The potential kind and scale that block a of the Q side takes against block b of the R side
// (indices into the choice's estimate and flags), or kind 0 when mode 1 leaves the pair out.
struct ChosenPotential {
  int kind = 0;
  double scale = 0;
};
ChosenPotential chosen_potential(const PotentialChoice& choice, int a, int b) {
  bool second = false;
  if (choice.mode == 1) {
    const double x = choice.estimate(a, b);
    if (x < choice.first_pair) return {};
    second = x < choice.second_pair;
  } else if (choice.mode == -1) {
    second = choice.angular_q[to_size(a - 1)] == 1 || choice.angular_r[to_size(b - 1)] == 1;
  }
  return second ? ChosenPotential{choice.second_kind, choice.second_scale}
                : ChosenPotential{choice.first_kind, choice.first_scale};
}

}  // namespace

void QJRAT(const BlockMemory& memory, const AtomBlockColumns& q_side, const AtomBlockColumns& r_side,
           bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
           const ContractionTarget& target) {
  for (int b = 1; b <= blocks_of(r_side.functions); ++b) {
    // The R block may be at level c or above, while the Q block below must be exactly at c, so a
    // pair is taken in the pass of its Q block's level.
    if (r_side.levels[to_size(b - 1)] < c) continue;
    const ConstMatrixView r = memory.find(r_side.atom, b, 1, nf(r_side.functions, b), npts);
    if (r.columns() == 0) continue;
    for (int a = 1; a <= blocks_of(q_side.functions); ++a) {
      if (q_side.levels[to_size(a - 1)] != c) continue;
      if (q_side.block_sets[to_size(a - 1)] < r_side.block_sets[to_size(b - 1)]) continue;
      const ConstMatrixView q = memory.find(q_side.atom, a, 2, nf(q_side.functions, a), npts);
      if (q.columns() == 0) continue;
      const ChosenPotential v_of = chosen_potential(choice, a, b);
      // Kind 0 is no stored potential but the sign that the pair is left out, so it must be caught
      // before the kind is used in a lookup.
      if (v_of.kind == 0) continue;
      // The scale belongs to the chosen potential, so this test can only follow the choice. An
      // estimate equal to the cutoff is kept.
      if (q_side.maxima[to_size(a - 1)] * v_of.scale * r_side.maxima[to_size(b - 1)] < cutoff) continue;
      // The potential is a single column under the Hamiltonian's number, shared by all pairs that
      // chose this kind.
      const ConstMatrixView v = memory.find(h, 1, v_of.kind, 1, npts);
      if (v.columns() == 0) continue;
      if (into_first) {
        QJRBL(target(a, b), v.column(0), q, r);
      } else {
        QJRBLT(target(a, b), v.column(0), q, r);
      }
    }
  }
}

// Same work as QJRAT; only the target differs, which decides where each product is added.
void QJRATBIG(const BlockMemory& memory, const AtomBlockColumns& q_side, const AtomBlockColumns& r_side,
              bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
              const ContractionTarget& big_target) {
  QJRAT(memory, q_side, r_side, into_first, c, npts, h, choice, cutoff, big_target);
}

namespace {

constexpr std::size_t widest_parent = 45;  // the columns of the widest basis block

// The block-set test in the gradient products lets a pair from one set pass with either block on
// the Q side, but a pair from different sets in one order only. The pair from one set therefore
// carries half the weight.
double block_set_factor(int first, int second) {
  return first == second ? -0.5 : -1.0;
}

// The two passes of the Coulomb gradient products (QJRATGDEB, QJRATGBIG).
void coulomb_gradient_products(const BlockMemory& memory, const AtomProductBlocks& A,
                               const AtomProductBlocks& B, bool into_first, int c, int npts, int h,
                               const PotentialChoice& choice, double cutoff,
                               const CoulombGradientTarget& target) {
  // One buffer serves all pairs, so S is valid only until the next pair fills it.
  std::vector<double> scratch(to_size(block_rows) * widest_parent);
  const auto s_of = [&](int parent_functions) {
    // The buffer has 45 columns, so a wider parent block ends the run here instead of writing past
    // its end. Columns are spaced by block_rows, whatever npts is, so npts must not exceed
    // block_rows.
    if (to_size(parent_functions) > widest_parent)
      fatal(" a parent block of", parent_functions, " functions in the Coulomb gradient products");
    return MatrixView(scratch.data(), to_size(npts), to_size(parent_functions), block_rows);
  };
  const auto at = [](std::span<const int> v, int b) { return v[to_size(b - 1)]; };
  // Gives an empty view when the choice drops the pair, when the estimate is below the cutoff, or
  // when the potential was never stored; the caller handles all three alike.
  const auto potential = [&](int a, int b, double q_max, double r_max) {
    const ChosenPotential v_of = chosen_potential(choice, a, b);
    if (v_of.kind == 0 || q_max * v_of.scale * r_max < cutoff) return ConstMatrixView{};
    return ConstMatrixView(memory.find(h, 1, v_of.kind, 1, npts));
  };
  // One pair of block a of A (Q side) and block b of B (R side), one of them a derivative block d
  // of parent p: S = f X P over p's functions, X the other block's columns and P the weights of
  // the pair of basis blocks, then g(d's atom) += sum_g d(g) S(g) V(g).
  const auto term = [&](int a, int b, bool derivative_on_q) {
    // For a derivative block these tests use its own level and block set, not those of its parent.
    if (at(A.levels, a) != c || at(B.levels, b) < c || at(A.block_sets, a) < at(B.block_sets, b)) return;
    // The Q side is read as kind 2 and the R side as kind 1, whichever of the two holds the
    // derivative block.
    const ConstMatrixView q = memory.find(A.atom, a, 2, at(A.functions, a), npts);
    const ConstMatrixView r = memory.find(B.atom, b, 1, at(B.functions, b), npts);
    if (q.columns() == 0 || r.columns() == 0) return;
    const ConstMatrixView v = potential(a, b, A.q_maxima[to_size(a - 1)], B.r_maxima[to_size(b - 1)]);
    if (v.columns() == 0) return;
    const AtomProductBlocks& side = derivative_on_q ? A : B;
    // The parent is a block of the same atom. It supplies the density weights and the width of S,
    // while the derivative columns come from d.
    const int d = derivative_on_q ? a : b, p = at(side.parents, d);
    const MatrixView S = s_of(at(side.functions, p));
    const double f = block_set_factor(at(A.block_sets, a), at(B.block_sets, b));
    const ConstMatrixView other = derivative_on_q ? r : q;
    const ConstMatrixView weights = derivative_on_q ? target.weights(p, b) : target.weights(a, p);
    // The weights stand (Q side, R side) in the Q side's row and transposed in the R side's.
    if (into_first == derivative_on_q) {
      // S needs the parent's functions as its columns. With `into_first` set and the derivative on
      // the Q side, the weights are (p, b), with the parent in the rows, and are applied
      // transposed. With the derivative on the R side they are (a, p) and fit as they stand.
      // Without `into_first` the two cases change places.
      RDBL0FT(S, other, weights, f);
    } else {
      RDBL0F(S, other, weights, f);
    }
    // Atoms are counted from 1 in the block keys but from 0 in this call, hence the subtraction.
    GASSBLJ(side.atom - 1, at(side.functions, d), at(side.functions, p), npts,
            (derivative_on_q ? q : r).data(), S.data(), v.data(), *target.gradient, target.cart_norm_d);
  };
  // Derivative blocks of A against basis blocks of B, then basis blocks of A against derivative
  // blocks of B.
  for (int b = 1; b <= B.basis_blocks; ++b)
    for (int d = A.basis_blocks + 1; d <= blocks_of(A.functions); ++d) term(d, b, true);
  // Derivative blocks follow the basis blocks in the list: with 4 basis blocks out of 7, they are
  // blocks 5 to 7. Pairs of two basis blocks or of two derivative blocks are not visited.
  for (int d = B.basis_blocks + 1; d <= blocks_of(B.functions); ++d)
    for (int a = 1; a <= A.basis_blocks; ++a) term(a, d, false);
}

}  // namespace

// Passes its arguments on unchanged; the density weights come from `target`, asked for by parent
// and partner block.
void QJRATGDEB(const BlockMemory& memory, const AtomProductBlocks& q_side, const AtomProductBlocks& r_side,
               bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
               const CoulombGradientTarget& target) {
  coulomb_gradient_products(memory, q_side, r_side, into_first, c, npts, h, choice, cutoff, target);
}

// Runs the same two passes as QJRATGDEB, with the weights taken from `big_target`.
void QJRATGBIG(const BlockMemory& memory, const AtomProductBlocks& q_side, const AtomProductBlocks& r_side,
               bool into_first, int c, int npts, int h, const PotentialChoice& choice, double cutoff,
               const CoulombGradientTarget& big_target) {
  coulomb_gradient_products(memory, q_side, r_side, into_first, c, npts, h, choice, cutoff, big_target);
}

namespace {

// A shell needs level c or above. Derivative blocks must also be at level `class_word`, unless the
// pass takes them all: with c = 1 and class_word = 2, a basis block at level 1 takes part but a
// derivative block at level 1 does not.
bool takes_part(const ExchangePass& pass, const AtomShellLevels& atom, int s) {
  const int level = atom.levels[to_size(s - 1)];
  return level >= pass.c &&
         (pass.every_derivative_block || s <= atom.basis_blocks || level == pass.class_word);
}

// out (key, s, kind) of n columns: the kernel's accumulating form into a present block, its
// overwriting form into a new uncleared one.
template <class Add, class Store>
void into_intermediates(BlockMemory& memory, int key, int s, int kind, int n, int npts, Add add,
                        Store store) {
  // The two forms cannot be exchanged: adding into a new block would pick up its uncleared
  // contents, and storing into a present one would lose what earlier pairs put there.
  const MatrixView out = memory.find(key, s, kind, n, npts);
  if (out.columns() > 0) {
    add(out);
  } else {
    store(memory.NEWBLK(key, s, kind, n, npts, true));
  }
}

}  // namespace

namespace {

// KGUTS's loop with the keys of its blocks given: inputs of b's and a's shells under in_b, in_a,
// outputs of a's and b's under out_a, out_b.
struct PairLoopKeys {
  int in_a, in_b, out_a, out_b;
};

void exchange_pair_loop(BlockMemory& memory, int layout, const ExchangePass& pass, const AtomShellLevels& a,
                        const AtomShellLevels& b, const PairLoopKeys& keys, int npts, int kXa, int kXb,
                        int kOa, int kOb, const std::function<ConstMatrixView(int s, int t)>& potentials) {
  const bool same_atom = a.atom == b.atom;
  for (int s = 1; s <= blocks_of(a.functions); ++s) {
    if (!takes_part(pass, a, s)) continue;
    const int nfs = nf(a.functions, s);
    // Within one atom only t up to s is visited, since each pair serves both of its shells: three
    // shells give 6 pairs instead of 9.
    const int last_t = same_atom ? s : blocks_of(b.functions);
    for (int t = 1; t <= last_t; ++t) {
      if (!takes_part(pass, b, t)) continue;
      // The pair's potentials are fetched once and used for both outputs. An empty view means that
      // the pair contributes nothing.
      const ConstMatrixView pair = potentials(s, t);
      if (pair.columns() == 0) continue;
      const int nft = nf(b.functions, t);
      // The second pass gives no output to shells exactly at level c. As takes_part has already
      // removed lower ones, only shells above c receive anything.
      if (!(pass.second && a.levels[to_size(s - 1)] == pass.c)) {
        const ConstMatrixView x = memory.find(keys.in_b, t, kXb, nft, npts);
        if (x.columns() > 0)
          into_intermediates(
              memory, keys.out_a, s, kOa, nfs, npts, [&](MatrixView out) { KOPI(out, x, pair); },
              [&](MatrixView out) { KOPI0(out, x, pair); });
      }
      // The output to shell t is left out in three cases: under layout 2 for two different atoms,
      // in the second pass for a shell at level c, and for a shell paired with itself, where the
      // first output already covers the whole pair.
      const bool j_side = !(layout == 2 && !same_atom) &&
                          !(pass.second && b.levels[to_size(t - 1)] == pass.c) && !(same_atom && t == s);
      if (!j_side) continue;
      const ConstMatrixView x = memory.find(keys.in_a, s, kXa, nfs, npts);
      if (x.columns() > 0)
        into_intermediates(
            memory, keys.out_b, t, kOb, nft, npts, [&](MatrixView out) { KOPJ(out, x, pair); },
            [&](MatrixView out) { KOPJ0(out, x, pair); });
    }
  }
}

}  // namespace

// Reads its inputs under the plain atom numbers and writes under the exchange keys of Hamiltonian
// ih, so the inputs can serve several Hamiltonians.
void KGUTS(BlockMemory& memory, const ExchangeKeying& keying, const ExchangePass& pass,
           const AtomShellLevels& a, const AtomShellLevels& b, int ih, int npts, int kXa, int kXb, int kOa,
           int kOb, const std::function<ConstMatrixView(int s, int t)>& potentials) {
  exchange_pair_loop(memory, keying.layout, pass, a, b,
                     {a.atom, b.atom, keying.key(a.atom, ih), keying.key(b.atom, ih)}, npts, kXa, kXb, kOa,
                     kOb, potentials);
}

void KGUTSOP(BlockMemory& memory, int layout, int natoms, const ExchangePass& pass, const AtomShellLevels& a,
             const AtomShellLevels& b, int ih, int off, int npts, int kXa, int kXb, int kOa, int kOb,
             const std::function<ConstMatrixView(int s, int t)>& potentials) {
  // Each density has its own run of natoms output keys: with 5 atoms, density 2 and atom 3 the key
  // is 8. The inputs are moved by `off` instead.
  const int density = (ih - 1) * natoms;
  exchange_pair_loop(memory, layout, pass, a, b,
                     {off + a.atom, off + b.atom, density + a.atom, density + b.atom}, npts, kXa, kXb, kOa,
                     kOb, potentials);
}

namespace {

// Y of every block h of atom c (0-based) += f X D from the blocks e of atom b, f = weight(e, h)
// (0: left out), into (key, h + 1, kind).
template <class Weight>
void add_density_products(BlockMemory& memory, const DensityProductImage& image, const GridBlockColumns& x,
                          ConstMatrixView density, int b, int c, int npts, int key, int kind, Weight weight) {
  for (int h = 0; h < static_cast<int>(image.functions[to_size(c)].size()); ++h) {
    // Atoms and blocks count from 0 in these tables, but the block memory counts from 1, hence h +
    // 1 in the lookups below.
    const int nh = image.functions[to_size(c)][to_size(h)];
    const std::size_t first_h = to_size(image.first_function[to_size(c)][to_size(h)]);
    for (int e = 0; e < x.blocks(b); ++e) {
      const double f = weight(e, h);
      // Tested before the output is looked up, so a block of Y is created only when something is
      // added to it.
      if (f == 0.0 || !x.has(b, e)) continue;
      const int ne = image.functions[to_size(b)][to_size(e)];
      MatrixView y = memory.find(key, h + 1, kind, nh, npts);
      // Asked for cleared, because RDBLF adds to it for one block e after another.
      if (y.columns() == 0) y = memory.NEWBLK(key, h + 1, kind, nh, npts, false);
      // The density block has e's functions as rows and h's as columns, so npts x ne times ne x nh
      // gives the npts x nh block Y.
      const ConstMatrixView d = density.block(to_size(image.first_function[to_size(b)][to_size(e)]), first_h,
                                              to_size(ne), to_size(nh));
      RDBLF(y, x.get(b, e).block(0, 0, to_size(npts), to_size(ne)), d, f);
    }
  }
}

}  // namespace

void SIGMAS(BlockMemory& memory, const DensityProductImage& image, ConstMatrixView density, int c, bool small,
            int npts, int key_offset) {
  // The atom c counts from 1 and is used as such in the key; `own` is the same atom counted from 0
  // for the image's tables.
  const int own = c - 1, key = c + key_offset;
  const int natoms = image.r.atoms();
  const auto level = [&](int atom, int block) { return image.levels[to_size(atom)][to_size(block)]; };
  for (int b = 0; b < natoms; ++b) {
    if (b != own && small) continue;
    for (int l = 1; l <= image.class_word; ++l) {
      // The atom's own R products go to kind 6 onwards and those of other atoms to kind 3 onwards,
      // one kind per level. With class_word 2 these are 6 and 7, and 3 and 4.
      const int kind = (b == own ? 6 : 3) + (l - 1);
      add_density_products(memory, image, image.r, density, b, own, npts, key, kind, [&](int e, int h) {
        // A pair belongs to the lower of its two levels: a level 2 block e with a level 1 block h
        // counts only for l = 1, so no pair is added under two levels.
        return std::min(level(b, e), level(own, h)) == l ? 1.0 : 0.0;
      });
    }
  }
  // The Q products below are formed only when there are two levels.
  if (image.class_word != 2) return;
  for (int b = 0; b < natoms; ++b) {
    const int kind = b == own ? 8 : 5;
    add_density_products(memory, image, image.q, density, b, own, npts, key, kind, [&](int e, int h) {
      // Only level 1 blocks e contribute, with weight 2 towards a level 2 block h and weight 1
      // otherwise.
      return level(b, e) != 1 ? 0.0 : level(own, h) == 2 ? 2.0 : 1.0;
    });
    // Kind 8 keeps the atom's own part by itself, and the merge adds it to kind 5 beside the other
    // atoms' parts. As the merge adds to a present block and copies into an absent one, the atom's
    // place in the loop does not matter.
    if (b == own) CPRC2(memory, key, image.functions[to_size(own)], npts, 8, 5);
  }
}

// Stores the products under keys moved up by the number of atoms, apart from those of SIGMAS with
// no offset: with 4 atoms, atom 2 has key 6.
void SIGMASOP(BlockMemory& memory, const DensityProductImage& image, ConstMatrixView density, int c,
              bool small, int npts) {
  SIGMAS(memory, image, density, c, small, npts, image.r.atoms());
}

}  // namespace torvex
