#pragma once

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "grid_kernels/gathered_products.hpp"
#include "grid_kernels/pair_block_products.hpp"
#include "numerics/matrix_view.hpp"
#include "pseudospectral/atom_row_file.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/basis_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"
#include "two_electron/tables/corrected_quartets.hpp"

// The grid part of a pseudospectral J/K build, one grid-block image at a time. With R the basis
// values and Q the fitting columns at the points g, and A_mn(g) = <m| 1/|r - g| |n>:
//   u(g) = sum_mn D_mn A_mn(g),             J_kl += sum_g Q_k(g) u(g) R_l(g),
//   Y_n(g) = sum_m D_nm R_m(g),             O_l(g) = sum_n A_ln(g) Y_n(g),
//                                           K_kl += sum_g Q_k(g) O_l(g).
// The products are formed only for block pairs whose block set number on the Q side is at least
// that on the R side: J and K are left in half form, which complete_half_form finishes.
namespace torvex {

/// The potential integrals of the block pairs of one atom pair at the points of a grid block.
class PairPotentials {
 public:
  virtual ~PairPotentials() = default;
  /// The points of the next block.
  virtual void set_points(const GridBlockRecord& block) = 0;
  /// A of the atom pair (i, j), j <= i, 0-based; `block_pair` then gives its columns. With
  /// `wanted` (flag bi + max_blocks_per_atom bj, derivative blocks too) only the flagged block
  /// pairs; empty: all.
  virtual void compute(int i, int j, std::span<const char> wanted = {}) = 0;
  /// The pair (i, j), i != j, has no integrals at any block (its skip flag is set): compute would
  /// leave every block pair without columns.
  virtual bool left_out(int /*i*/, int /*j*/) const { return false; }
  /// A(g, c + ni d) for function c of block bi of atom i and d of block bj of atom j (bj <= bi
  /// when i == j): npts rows, ni nj columns; no columns when the pair was screened out.
  virtual ConstMatrixView block_pair(int bi, int bj) const = 0;
  /// A block pair that `compute` gave columns, with them.
  struct ComputedPair {
    int bi, bj;
    ConstMatrixView a;
  };
  /// The block pairs of the last `compute` that have columns, bi outer and bj inner, both
  /// ascending (bj <= bi when i == j): a reader need not ask for every pair of blocks.
  virtual std::span<const ComputedPair> computed_pairs() = 0;
};

/// The share columns of the corrected quartets that a potential part adds its own share to, at the
/// points of the current block image (block_rows values per column): per atom the potential of
/// its one-atom pairs, and the potential of the pairs on two atoms that the corrections count as
/// large.
struct CoulombShareColumns {
  std::span<double> one_atom;  // atom a at [a block_rows, (a + 1) block_rows)
  std::span<double> large_pairs;
};

/// A part of the Coulomb potential that the pair potentials leave out (the multipole far field):
/// added to the potential u of Hamiltonian h at the points of the current block image, before
/// the products, and at correction levels its part of the corrected quartets' shares.
class CoulombPotentialPart {
 public:
  virtual ~CoulombPotentialPart() = default;
  virtual void add(int hamiltonian, std::span<double> u) const = 0;
  virtual void add_shares(int hamiltonian, const CoulombShareColumns& shares) const = 0;
};

/// One density of a build and where its J and K go: the nbf x nbf symmetric density, its
/// density slot (the Hamiltonian, first index of its per-point vectors), the offset of its block
/// kinds (density products 3 + offset, exchange intermediates 9 + offset, 0..5), and the half-form
/// accumulators (nbf x nbf; a view of no columns when that matrix is not wanted; with the rows on
/// the per-atom J/K block file the grid part goes there, and the views only say what is wanted).
struct GridJkSlot {
  ConstMatrixView density;
  int hamiltonian = 1;
  int kind_offset = 0;
  MatrixView coulomb;
  MatrixView exchange;
  /// Derivative mode (QJRATG): the pair weights P of the J rows (nbf x nbf) and the gradient the
  /// Coulomb products add to (gradient array 7), half the derivative of sum P_kl J_kl through
  /// the functions k and l; J itself is then not formed.
  ConstMatrixView coulomb_weights;
  Gradient* coulomb_gradient = nullptr;
  /// The same for exchange (QEXATG, gradient array 8): the weights of the K rows; the potentials
  /// must then cover the derivative blocks, whose exchange intermediates the products need.
  ConstMatrixView exchange_weights;
  Gradient* exchange_gradient = nullptr;

  /// The slot of an energy build: J and K of `density` into `coulomb` and `exchange` (a view of
  /// no columns where that matrix is not wanted).
  static GridJkSlot energy(ConstMatrixView density, MatrixView coulomb, MatrixView exchange,
                           int hamiltonian = 1, int kind_offset = 0) {
    return {.density = density,
            .hamiltonian = hamiltonian,
            .kind_offset = kind_offset,
            .coulomb = coulomb,
            .exchange = exchange,
            .coulomb_weights = {},
            .coulomb_gradient = nullptr,
            .exchange_weights = {},
            .exchange_gradient = nullptr};
  }

  bool wants_coulomb() const { return coulomb.columns() > 0 || coulomb_gradient != nullptr; }
  bool wants_exchange() const { return exchange.columns() > 0 || exchange_gradient != nullptr; }
};

/// The blocks of the build: each atom's basis block count (the blocks after them are derivative
/// blocks), the parent basis block of every derivative block (-1 for a basis block), and the
/// block set number of every block (a derivative block takes its parent's), all 0-based.
struct GridBlockLayout {
  std::vector<int> basis_blocks;
  std::vector<std::vector<int>> parent;
  std::vector<std::vector<int>> block_set;
  double cart_norm_d = 0;  // the job's d factor, for the gradient assembly
  /// The class count of the grid type, 1 or 2. On a grid of two classes the blocks of block set 0
  /// are of the second class: pairs of them take their Coulomb potential from pairs of the second
  /// class only, with the fitted density projected on their integrals, and their exchange from
  /// the same split (the fitted density carried by the R values).
  int class_word = 1;
  /// int_options(13) not 0: on a grid of two classes every derivative block joins the pair loop.
  /// Otherwise only those of the second class do, and the exchange gradient of two first-class
  /// blocks comes from the Q side alone, in both triangles at full weight.
  bool every_derivative_block = false;
  /// The layout of blocks that are all basis blocks.
  static GridBlockLayout basis_only(std::vector<std::vector<int>> block_sets);
};

/// The quartets (kl|mn) that the analytic near-field integrals take over at the correction levels;
/// the build leaves the grid's own share of them out of J and K, so that adding the exact sum over
/// the same quartets gives the corrected matrices. Atoms and blocks 0-based; a derivative block
/// counts as its parent.
///   Coulomb, by jcor: 1 the quartets on one atom; 3 every quartet of two one-atom pairs; 4 also
///   the one-atom pairs against the pairs on two atoms whose overlap estimate reaches the first
///   threshold (the second when a block of the one-atom pair has high angular momentum); 5 also
///   the pairs on two near atoms against the pairs on the same two atoms.
///   Exchange, by kcor: 1 the quartets on one atom; 2 the quartets whose four functions lie on
///   one atom or on two near atoms.
struct GridCorrectionSets {
  JkLevels levels;
  std::vector<std::vector<bool>> near;          // symmetric, the diagonal set
  std::vector<std::vector<bool>> high_angular;  // per atom and basis block (TOSSER)
  /// The overlap estimate of block ba of atom a with block bc of atom c; without one every pair
  /// counts as large (reaches both thresholds).
  std::function<double(int a, int ba, int c, int bc)> overlap;
  double first_threshold = 0;   // "bc pair 1."
  double second_threshold = 0;  // "bc pair 2."

  CorrectedQuartets quartets() const { return CorrectedQuartets(levels); }
  bool coulomb() const { return quartets().grid_coulomb(); }
  bool exchange() const { return quartets().grid_exchange(); }
  /// 2 when the pair reaches the second threshold, 1 the first, else 0.
  int overlap_class(int a, int ba, int c, int bc) const;
};

/// The screens of a build, products of per-block magnitudes against cut-offs of the job
/// (keycut_settings items; all zero screens nothing but products that are zero):
/// - `density_products` (16, "rdat/qdat."): a source block (c, e) adds its R D to the density
///   products Y of a target block only when Rmax(c, e) times the mean |D| of their sub-block
///   reaches it; a block that no source reaches has no products, and the exchange steps that would
///   read them are left out;
/// - `pair_density` (18, "D matrix.."): a block pair's density enters the potential u only when
///   one of its elements (doubled off the diagonal) exceeds it;
/// - `coulomb_products` (15, "qjrat....."): J -= Q v R of a block pair only when Qmax s Rmax reaches
///   it, s the sum of |v| over the points;
/// - `exchange_products` (17, "qex/rexat."): K -= Q O only when Qmax times the size of O reaches
///   it, the size the sum of |O| over the points, over the block's functions.
/// The second class of a grid of two classes forms its products of R unscreened; its Q D (QDAT)
/// takes the density-product screen with Qmax in place of Rmax.
struct GridScreening {
  double density_products = 0;
  double pair_density = 0;
  double coulomb_products = 0;
  double exchange_products = 0;
};

/// One block image of a build and what reaches it: its npts points (1..128) and weights, the slots
/// it serves, and per atom and block whether the block has basis values R on the points (the
/// blocks that reach it; the others take no products) and whether it has fitting columns Q there.
/// Made by GridJkBuild::begin_task, whose block memory holds the image's blocks until end_task;
/// the image record and the slots must outlive it.
struct GridTask {
  const GridBlockRecord* image = nullptr;
  GridPointSet points;
  std::span<const GridJkSlot> slots;
  std::vector<std::vector<bool>> has_r, has_q;
  /// The atom-by-atom steps ran in place of potentials: the products step then forms the Coulomb
  /// products and the second class's alone, the exchange products being formed atom by atom.
  bool by_atom = false;
  /// The pair whose potential integrals are current in the atom-by-atom steps (larger atom first).
  std::pair<int, int> computed_pair{-1, -1};

  int npts() const { return points.count; }
  bool reaches(int a, int b) const { return has_r[to_size(a)][to_size(b)]; }
};

/// The grid build of one block image as a few public steps over a GridTask, in this order:
///   begin_task, values, density_products, then either potentials (every atom pair once) or the
///   atom-by-atom terms (atom_terms, atom_exchange_products), then products, end_task.
/// add_block runs them in the live order. The build owns the block memory (BlockMemory) of the
/// image: the density products, the potential and the exchange intermediates live there from
/// density_products to end_task.
class GridJkBuild {
 public:
  /// `layout` describes the blocks of `basis`; the R values of a block whose primitives all stay
  /// below `primitive_cutoff` on the points are left out (keycut 7); page_width the columns of a
  /// page of the block memory. The potentials cover the basis blocks.
  GridJkBuild(const GridBasisSet& basis, double primitive_cutoff, GridBlockLayout layout, QSource& q,
              PairPotentials& potentials, int page_width, int nham = 1);

  /// From now on leave the grid's share of these quartets out (levels (0, 0), as a new build has: nothing).
  void set_corrections(GridCorrectionSets sets);
  /// From now on screen by these cut-offs. The mean density of each block pair is taken from a
  /// slot's density at the first image it meets, so a slot's density stays as it is for the build.
  void set_screening(const GridScreening& screening) { screening_ = screening; }

  int atom_count() const { return atoms(); }
  /// Adds the contribution of one block image to the J and K of every slot: the steps below in the
  /// live order (every atom pair once, VORNA1).
  void add_block(const GridBlockRecord& block, std::span<const GridJkSlot> slots);

  /// The task of one block image for `slots`: the image's block memory cleared (IGENT0) and the
  /// pair potentials moved to its points.
  GridTask begin_task(const GridBlockRecord& image, std::span<const GridJkSlot> slots);
  /// R of every block by SETRMAT (a block out of reach of every point has none; keycut 7), Q from
  /// the Q source, both 128 x nf columns with their block maxima, and QRMATEX's atom flags.
  /// Scratch: one zero block (128 x max_block_functions) for the Q of a block without R.
  void values(GridTask& task);
  /// The same from columns computed before (a superblock's load pass: R by ZSETRMATB, Q by
  /// INQMATB), copied in; the block maxima taken again over the task's points.
  void values(GridTask& task, const GridBlockColumns& r, const GridBlockColumns& q);
  /// QDRS1: per slot the mean and largest |D| of every block pair (taken once per density), and for
  /// a slot that wants exchange the products Y_n(g) = sum_m D_nm R_m(g) of every basis block
  /// (128 x nf, kinds 3 + offset) from the sources that pass the density-product screen; with
  /// `orbitals` (empty, or one coefficient column of nbf per slot) a slot given one takes
  /// Y_n(g) = c_n phi(g), phi(g) = sum_m c_m R_m(g). Then the share columns of the corrected
  /// quartets, the second class's products on a grid of two classes, and u and every O cleared.
  void density_products(GridTask& task, std::span<const std::span<const double>> orbitals = {});
  /// VORNA1: every atom pair j <= i, its potential integrals A_mn(g) once, then per slot the
  /// Coulomb potential u(g) += sum_mn D_mn A_mn(g) (128 x 1, kind 41) over the pairs the
  /// pair-density screen keeps, and the exchange intermediates O_l(g) += sum_n A_ln(g) Y_n(g)
  /// (128 x nf, kinds 9 + offset) of both blocks of a pair; the derivative blocks' O too for an
  /// exchange gradient.
  void potentials(GridTask& task);
  /// FINALS of every slot: u and O negated (SUMCRP, CHSGNXA) with the far part and the corrected
  /// quartets' shares put in, then the increments J_kl -= sum_g Q_k(g) v(g) R_l(g) (JFINAL) and
  /// K_kl -= sum_g Q_k(g) O_l(g) for Q-side blocks of block set at least the R side's, screened by
  /// Qmax s Rmax and Qmax |O|; or, for a slot with gradients, their derivatives through the
  /// functions k and l weighted by the slot's pair weights. After atom-by-atom exchange steps, the
  /// Coulomb products and the second class's alone.
  void products(GridTask& task);
  /// The rows flushed to the per-atom file, the block sums printed (SUMGBYBL at level 2 and up),
  /// the image's block memory released (KILLSV).
  void end_task(GridTask& task);

  /// What the steps leave, for tests and timing: R and Q of block (a, b) (npts x nf, no columns
  /// where it has none); slot s's density products Y and exchange intermediates O of a block (no
  /// columns where it has none), and its potential u (npts values).
  ConstMatrixView r_values(const GridTask& task, int a, int b) const;
  ConstMatrixView q_values(const GridTask& task, int a, int b) const;
  ConstMatrixView products_of(const GridTask& task, std::size_t s, int a, int b) const;
  ConstMatrixView intermediates_of(const GridTask& task, std::size_t s, int a, int b) const;
  std::span<const double> potential_of(const GridTask& task, std::size_t s) const;
  /// The part of the potential the pair potentials leave out; none when null.
  void set_potential_part(const CoulombPotentialPart* part) { potential_part_ = part; }
  /// From now on add J and K to the atom rows of `file` (records by each slot's Hamiltonian), one
  /// atom's rows in memory at a time, in place of the slots' matrices; null: the matrices. In
  /// derivative mode the file holds the slots' J and K pair weights in those records instead, and
  /// the products read them from there.
  void keep_rows_on(AtomRowFile* file) { row_file_ = file; }
  /// SUMGBYBL after every image at `level` 2 or more (print_levels(195)), over kinds 1 .. `kinds`.
  void print_block_sums(int level, int kinds) {
    block_sum_level_ = level;
    block_sum_kinds_ = kinds;
  }
  /// The block memory clears twice the atoms' first indices per image (BlockMemory::IGENT0).
  void set_open_shell_rows(bool on) { memory_.set_open_shell_rows(on); }
  /// SUMGBYBL: the sums of squares of the per-point blocks of kinds 1 to the kinds set, per
  /// kind (" sum gbybl-tot "), per atom at level 3 (" sum gbybl-at ") and per block at level 4
  /// (" sum gbybl-bl "), list-directed.
  void SUMGBYBL(int npts) const;
  /// At the same level, after the density products: the sums of the fitted density's five levels
  /// of every slot, " sum qdrx(ig,i,ih) " (fitted_density_levels.hpp).
  void print_fitted_density_sums(std::span<const GridJkSlot> slots, int npts) const;

  // The atom-by-atom steps in place of potentials, for the SCF side's loops (energy slots only):
  // the terms of every atom with every atom (AtomTerms, each Coulomb pair j <= i once, the
  // exchange intermediates of each atom from every atom once), and the exchange products of each
  // atom once its intermediates are complete; products then forms the Coulomb products and, on a
  // grid of two classes, the second class's.

  /// The terms of atom i with atom j (0-based; j == i the one-centre terms) for the slots
  /// first_slot.. of the task: the Coulomb potential of the pair (j <= i), and the exchange
  /// intermediates of atom i from the products of atom j. The pair's integrals are computed
  /// once for consecutive calls on the same pair.
  struct AtomTerms {
    int i = 0, j = 0;
    bool coulomb = true, exchange = true;
    std::size_t first_slot = 0, slot_count = std::numeric_limits<std::size_t>::max();
  };
  void atom_terms(GridTask& task, const AtomTerms& terms);
  /// KFINAL: the exchange products of atom i: its intermediates negated and contracted with the
  /// Q of every atom into K (the columns of atom i's functions, in half form).
  void atom_exchange_products(GridTask& task, int i);

 private:
  void basis_values(const GridPointSet& points);
  int atoms() const { return static_cast<int>(basis_.atoms.size()); }
  int blocks(int a) const { return static_cast<int>(basis_.atoms[to_size(a)].shells.size()); }
  const Block& block(int a, int b) const { return basis_.atoms[to_size(a)].shells[to_size(b)].block; }
  /// R or Q of a block on the npts points; no columns when the block has no values here.
  ConstMatrixView values(const GridBlockColumns& columns, int a, int b, int npts) const;
  /// Y of every basis block from the sources that pass the density-product screen.
  void density_products(const GridJkSlot& slot, std::size_t s, int npts);
  /// The mean |D| of every pair of basis blocks of slot s's density, by flat block index (source
  /// fastest), taken once, with the pair densities of the Coulomb potential.
  std::span<const double> density_means(const GridJkSlot& slot, std::size_t s);
  /// The pair density f D(first, second) of basis blocks (i, bi; j, bj), f = 1 on a diagonal block
  /// pair and 2 otherwise, ni x nj by columns; empty when the pair-density screen leaves it out.
  std::span<const double> pair_density(std::size_t s, int i, int bi, int j, int bj) const;
  /// Source block (c, e) adds to the density products of target block (a, b).
  bool forms_product(std::span<const double> means, int c, int e, int a, int b) const {
    return r_.maximum(c, e) * means[to_size(flat_block_[to_size(c)][to_size(e)]) +
                                    basis_block_count_ * to_size(flat_block_[to_size(a)][to_size(b)])] >=
           screening_.density_products;
  }
  /// A slot's blocks of the block memory, by 0-based atom and block: the density products Y of
  /// block (a, b), new (cleared unless `keep`) or found; its exchange intermediates O; the Coulomb
  /// potential u. clear_accumulators sets u and every O the slot fills to zero for an image.
  MatrixView new_products_block(const GridJkSlot& slot, int a, int b, int npts, bool keep);
  MatrixView products_block(const GridJkSlot& slot, int a, int b, int npts) const;
  MatrixView intermediates_block(const GridJkSlot& slot, int a, int b, int npts) const;
  MatrixView potential_vector(const GridJkSlot& slot, int npts) const;
  void clear_accumulators(const GridJkSlot& slot, int npts);
  /// One block pair of the atom-pair loop with its potential integrals.
  struct BlockPair {
    int i, bi, j, bj;
    // The integrals' view where the potentials hold it: a copy made per pair was read back at
    // once by every kernel call, which had to wait for the copy's stores.
    const ConstMatrixView& a;
    bool diagonal() const { return i == j && bi == bj; }
  };
  /// VORNA1: every atom pair j <= i of the image (a pair whose skip flag is set has no
  /// integrals), its potential integrals once for Coulomb and exchange, then each slot's Coulomb
  /// potential and exchange intermediates of the pair (the pair terms, or the one-atom terms for
  /// i = j), in the order of the density pair file: (i, 1) .. (i, i - 1), then (i, i).
  void VORNA1(std::span<const GridJkSlot> slots, int npts);
  /// The block pairs of atom pair (i, j) whose integrals the image reads (the flags of
  /// PairPotentials::compute): a pair density that the screen keeps, density products on a side
  /// that feeds the other, the corrected quartets' shares; empty (all) on a grid of two classes.
  std::span<const char> wanted_pairs(std::span<const GridJkSlot> slots, int i, int j, bool derivative_pairs);
  /// Every block pair is wanted at the image when a slot that wants exchange (with derivative
  /// pairs, an exchange gradient) has density products of every basis block: it reads them all.
  /// Without derivative pairs, only when the build has no derivative blocks.
  bool every_pair_wanted(std::span<const GridJkSlot> slots, bool derivative_pairs) const;
  /// PairPotentials::left_out of every atom pair (i + natoms j, j < i), taken at the first image.
  std::vector<char> left_out_;
  bool has_products(const GridJkSlot& slot, int a, int b) const;
  /// Slot s has density products Y of block (a, b) on the image (after list_slot_blocks).
  bool has_image_products(std::size_t s, int a, int b) const {
    return slot_blocks_[s].products[block_number(a, b)].columns() > 0;
  }
  void coulomb_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair, int npts);
  void exchange_pair(std::size_t s, const BlockPair& pair, bool first, bool second);
  /// The blocks of a slot in the block memory for the current image, by block number (derivative
  /// blocks too): density products Y and exchange intermediates O (no columns where absent), and
  /// the potential u. Listed once per image, after the density products, so that the pair loop
  /// looks no block up in the table of the block memory.
  struct SlotBlocks {
    std::vector<ConstMatrixView> products;
    std::vector<MatrixView> intermediates;
    MatrixView potential;
  };
  std::vector<SlotBlocks> slot_blocks_;
  void list_slot_blocks(std::span<const GridJkSlot> slots, int npts);
  std::size_t block_number(int a, int b) const { return first_block_[to_size(a)] + to_size(b); }
  std::vector<std::size_t> first_block_;  // per atom: the number of its first block among all blocks
  // The basis blocks with R on the image, atom after atom, with their flat block numbers: the
  // sources of the density products.
  struct SourceBlock {
    int atom, block;
    std::size_t flat;
  };
  std::vector<SourceBlock> r_blocks_;
  void list_r_blocks();
  // The grid's share of the corrected quartets, per slot: per-point columns of the potential by
  // the kind of ket pair, and the exchange intermediates of restricted density products.
  struct Shares {
    std::vector<double> self_plain, self_high;  // per atom: potential of its one-atom pairs
    std::vector<double> pair_middle, pair_high, self_all, self_plain_all;
    std::vector<double> near_pairs;  // per near pair: the potential of its pairs on two atoms
    std::vector<double> y, o;        // per (atom, partner): restricted products and intermediates
    std::vector<double> y_pair;      // per (atom, partner p > 0): y of the atom itself plus y of p
    /// Per atom and partner: some source of the restricted products has values on the image
    /// (else its products are zero, and the intermediates they feed take nothing from them).
    std::vector<std::vector<char>> y_present;
    std::vector<double> own_o;  // per atom: its share against its own Q
  };
  /// Which density products the exchange shares restrict: D R; D R within the second class; QD.
  enum class SharedDensity { all, second_class, fitted };
  void clear_shares(Shares& sh, bool coulomb, bool exchange) const;
  /// The grid's share of the corrected exchange quartets of one block pair.
  void exchange_share(Shares& sh, const BlockPair& pair, bool first, bool second);
  /// The density products restricted to one atom's functions, for the exchange share.
  /// `means` screens the sources as density_products does (the whole density only); empty: no screen.
  void partial_density_products(const GridJkSlot& slot, std::span<const double> means, Shares& sh,
                                SharedDensity kind, int npts);
  /// The restricted products of each near pair's two atoms, summed (Shares::y_pair).
  void pair_products(Shares& sh, int npts) const;
  /// Calls add(column) for every share column of the potential that ket pair (i, bi; j, bj) counts in.
  template <class Add>
  void for_coulomb_shares(Shares& sh, int i, int bi, int j, int bj, int npts, Add add) const;
  /// The per-point potential that block (qa, qb) on the Q side and (ra, rb) on the R side take:
  /// the negated whole potential v, with the corrected quartets' share put back.
  std::span<const double> coulomb_potential(const Shares& sh, std::span<const double> v, int qa, int qb,
                                            int ra, int rb, std::span<double> scratch) const;
  /// Which of its atom pair's at most three potentials block (qa, qb) on the Q side takes against
  /// (ra, rb): coulomb_potential depends on the two blocks only through it (the overlap class on
  /// two atoms, high angular momentum on one).
  int potential_kind(int qa, int qb, int ra, int rb) const;
  static constexpr std::size_t potential_kinds = 3;
  /// The negated exchange intermediates of block (c, e) as the Q side of atom a takes them: the
  /// corrected quartets' share put back.
  ConstMatrixView exchange_intermediates(const Shares& sh, ConstMatrixView o, int a, int c, int e,
                                         std::span<double> scratch) const;
  void begin_shares(std::span<const GridJkSlot> slots, int npts);
  /// The second class: its class level, the products before the pair loop, its pair terms and
  /// its final products.
  int class_level(int a, int b) const { return layout_.class_word == 2 && block_set(a, b) == 0 ? 2 : 1; }
  bool two_classes() const { return layout_.class_word == 2; }
  void begin_second_class(std::span<const GridJkSlot> slots, int npts);
  /// `c` the pair density, empty when the pair-density screen left it out of the potential.
  void second_class_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair,
                         std::span<const double> c, int npts);
  /// The second-class intermediates of the first block of the pair from the density of the
  /// second (`into_first`), and of the second from the first (`into_second`).
  void second_class_exchange(std::size_t s, const BlockPair& pair, bool into_first, bool into_second,
                             int npts);
  /// JCOPYG: the fitted density projected on a second-class pair with one derivative block.
  void second_class_projection_gradient(const GridJkSlot& slot, std::size_t s, const BlockPair& pair,
                                        int npts);
  void negate_second_class(std::size_t s, int npts);
  void second_class_products(const GridJkSlot& slot, std::size_t s, int npts);
  /// A derivative block joins the pair loop (its potential integrals and intermediates).
  bool in_pair_loop(int a, int b) const {
    return b < basis_blocks(a) || !two_classes() || layout_.every_derivative_block || class_level(a, b) == 2;
  }
  /// FINALS: the final products of slot s for the image: SUMCRP, the exchange intermediates
  /// negated, then JFINAL and the exchange products of every atom (or their gradient forms).
  void FINALS(const GridJkSlot& slot, std::size_t s, int npts);
  /// The products subtract: the finished potential u of a slot, negated, and the negated exchange
  /// intermediates of every block of atom a that the slot fills.
  /// At block sum level 2 (print_levels(195)) SUMCRP writes the sum of |v| of the vectors
  /// (h, 1, 41 .. 50) before the negation (" sum crpt(ig,i,ih) ", k - 40, h, sum) and after it
  /// (" sum crpt(ig,i,ih) fin"), 0 for an absent vector.
  MatrixView SUMCRP(const GridJkSlot& slot, std::size_t s, int npts);
  void print_coulomb_vectors(int h, int npts, const char* heading) const;
  void negate_intermediates(const GridJkSlot& slot, int a, int npts);
  /// JFINAL: J -= sum_g Q v R of every Q-side atom against every R-side atom that QRMATEX
  /// finds with values on the image.
  void JFINAL(const GridJkSlot& slot, std::size_t s, ConstMatrixView u, int npts);
  /// QRMATEX: per atom, whether some basis block has R values on the image, and whether some
  /// block of each class level has Q columns.
  struct AtomQrFlags {
    bool r = false;
    std::array<bool, 2> q{};
  };
  void QRMATEX(GridTask& task);
  /// Atom c on the R side meets atom a on the Q side (first class): both have values.
  bool has_qr(int c, int a) const {
    return qr_flags_.empty() || (qr_flags_[to_size(c)].r && qr_flags_[to_size(a)].q[0]);
  }
  std::vector<AtomQrFlags> qr_flags_;
  /// QDRS1: the per-block density products of every slot that wants exchange (and the mean
  /// density of its block pairs, taken once).
  void QDRS1(std::span<const GridJkSlot> slots, std::span<const std::span<const double>> orbitals, int npts);
  /// K of every Q-side block against the blocks of atom c, from c's negated intermediates.
  void exchange_products(const GridJkSlot& slot, std::size_t s, int c, int npts);
  /// Y_n(g) = c_n phi(g) of a one-orbital density.
  void orbital_density_products(const GridJkSlot& slot, std::span<const double> orbital, int npts);
  /// The finished share sums of the corrected quartets: the Coulomb totals, and each atom's
  /// exchange share against its own Q; finish_shares both, for every atom.
  void finish_coulomb_shares(Shares& sh, int npts);
  void finish_exchange_shares(Shares& sh, int c, int npts);
  void finish_shares(Shares& sh, int npts);
  /// The derivative blocks of one basis block of an atom, which share its pair weights and so
  /// every column and coefficient of their gradient products; only the screens differ, by each
  /// block's own maxima. The blocks of a group share block set and class level (the layout gives
  /// a derivative block its parent's).
  struct ParentGroup {
    int parent = 0;
    std::vector<int> members;
  };
  /// The groups of atom a's derivative blocks, in the order of their first blocks (formed at first
  /// use).
  std::span<const ParentGroup> parent_groups(int a);
  std::vector<std::vector<ParentGroup>> parent_groups_;
  /// R and Q of every basis block on the image, by flat block number: the gradient's products
  /// read them for every derivative block, so they are looked up once per image (list_partner_values).
  std::vector<ConstMatrixView> partner_r_, partner_q_;
  /// Per atom, whether some basis block has R columns and some has Q columns on the image: an atom
  /// without them has no terms on that side of the gradient's products.
  struct PartnerAtom {
    bool has_r = false, has_q = false;
  };
  std::vector<PartnerAtom> partner_atoms_;
  void list_partner_values(int npts);
  // References into the lists: the partner loops test the columns and hand the view on, and a
  // copy per partner block is stored only to be loaded back.
  const ConstMatrixView& partner_r(int c, int e) const {
    return partner_r_[to_size(flat_block_[to_size(c)][to_size(e)])];
  }
  const ConstMatrixView& partner_q(int c, int e) const {
    return partner_q_[to_size(flat_block_[to_size(c)][to_size(e)])];
  }
  void coulomb_gradient(const GridJkSlot& slot, std::size_t s, ConstMatrixView v, int npts);
  void exchange_gradient(const GridJkSlot& slot, std::size_t s, int npts);
  /// The exchange gradient of the derivative blocks of one parent of atom a, and their terms
  /// with the blocks of atom c.
  struct DerivativeSums;
  void derivative_block_exchange(const GridJkSlot& slot, std::size_t s, int a, const ParentGroup& group,
                                 int npts);
  void partner_atom_exchange(const GridJkSlot& slot, std::size_t s, int a, int c, DerivativeSums& sums,
                             int npts);
  /// The second-class terms of derivative block d of atom a (grids of two classes): R of d against
  /// the intermediates of QD, and R of the partner blocks against those of d.
  void second_class_exchange_gradient(const GridJkSlot& slot, std::size_t s, int a, int d, int npts);
  /// sum_g X(g) S(g) of derivative block d of atom a into the exchange gradient.
  void assemble_exchange(const GridJkSlot& slot, int a, int d, const double* x, ConstMatrixView sum,
                         int npts);
  /// The terms of one parent's gradient products, by the columns that meet their sums: the
  /// Coulomb products of its derivative blocks on the Q side and on the R side; the exchange
  /// products of their Q (q_side), and per class level of their intermediates as they stand
  /// (o_side) and as one near partner corrects them (near_side). Kept for their storage.
  struct GradientTerms {
    MemberColumns q_side, r_side;
    std::array<MemberColumns, 2> o_side, near_side;
  };
  GradientTerms gradient_terms_;
  /// The exchange intermediates of block (c, e) as they stand, for a Q side of class `level`.
  ConstMatrixView plain_intermediates(std::size_t s, int level, int c, int e, int npts);
  /// The Q side on atom qa meets the intermediates of atom c with the near quartets' shares put back.
  bool meets_corrected(int qa, int c) const;
  /// The intermediates of block (c, e) as the Q side of atom a meets them: the corrected ones of a's
  /// near partners are formed once per atom (begin_near_intermediates) and class level.
  void begin_near_intermediates(int a);
  /// With their size (the exchange-product screen), taken once per image and slot: a block's plain
  /// intermediates meet every derivative block of the molecule.
  struct SizedIntermediates {
    ConstMatrixView o;
    double size;
  };
  SizedIntermediates partner_intermediates(std::size_t s, int level, int a, int c, int e, int npts);
  /// The blocks of atom a whose exchange intermediates a slot needs: the derivative blocks too
  /// when it forms the exchange gradient.
  int exchange_blocks(const GridJkSlot& slot, int a) const {
    return slot.exchange_gradient != nullptr ? blocks(a) : basis_blocks(a);
  }
  int basis_blocks(int a) const { return layout_.basis_blocks[to_size(a)]; }
  int block_set(int a, int b) const { return layout_.block_set[to_size(a)][to_size(b)]; }
  /// The basis block a block stands for.
  int basis_block(int a, int b) const {
    return b < basis_blocks(a) ? b : layout_.parent[to_size(a)][to_size(b)];
  }

  const GridBasisSet& basis_;
  double primitive_cutoff_;
  GridScreening screening_;
  std::vector<std::vector<int>> flat_block_;  // (atom, basis block): its index among all basis blocks
  std::size_t basis_block_count_ = 0;
  /// The index of basis blocks (a, b) and (c, e) in a table over pairs of them: a's fastest.
  std::size_t flat_pair(int a, int b, int c, int e) const {
    return to_size(flat_block_[to_size(a)][to_size(b)]) +
           basis_block_count_ * to_size(flat_block_[to_size(c)][to_size(e)]);
  }
  /// GridCorrectionSets::overlap_class of two blocks, from overlap_classes_ for basis blocks.
  int overlap_class(int a, int ba, int c, int bc) const {
    if (overlap_classes_.empty() || ba >= basis_blocks(a) || bc >= basis_blocks(c))
      return sets_.overlap_class(a, ba, c, bc);
    return overlap_classes_[flat_pair(c, bc, a, ba)];
  }
  std::vector<char> overlap_classes_;  // at flat_pair(c, bc, a, ba); empty when none is asked for
  struct DensityMeans {
    const double* density = nullptr;  // the density they were taken from
    // Mean |D| of source block pair (c, e) for target (a, b) at source + blocks target (flat
    // block numbers); the largest at target + blocks source, so that the callers' loops over
    // the second block of a pair read it in order.
    std::vector<double> means, largest;
    // The pair densities (pair_density) of the block pairs the screen keeps, one after the other;
    // where each starts, at second + blocks first (flat block numbers, first >= second), or
    // no_pair_density.
    std::vector<double> pair_values;
    std::vector<std::size_t> pair_start;
  };
  static constexpr std::size_t no_pair_density = std::numeric_limits<std::size_t>::max();
  std::vector<char> wanted_ = std::vector<char>(to_size(max_blocks_per_atom * max_blocks_per_atom), 0);
  std::vector<DensityMeans> density_means_;   // per slot
  GridBlockColumns r_, q_;                    // R and Q of the current image
  std::vector<std::vector<bool>> q_present_;  // Q of the block is not zero on the image
  /// A first-class basis block with Q on the image, as the products into J and K read it: its
  /// Q values on the image's points, its largest |Q| and its block set.
  struct QSideBlock {
    int atom, block;
    ConstMatrixView q;
    double maximum;
    int set;
  };
  // The Q side of the products into J and K, atom after atom, listed once per image: the
  // products would otherwise walk every block of every atom for each R or O block, and look up
  // each block's values, maximum, set and class there. q_first_[a] is atom a's first entry.
  std::vector<QSideBlock> q_blocks_;
  std::vector<grid::ProductRow> product_rows_;  // the exchange products' rows that meet one O
  // The Coulomb products' rows that meet one R block, by the potential they take.
  std::array<std::vector<grid::ProductRow>, potential_kinds> coulomb_rows_;
  std::vector<std::size_t> q_first_;
  void list_q_blocks(int npts);
  std::span<const QSideBlock> q_side_blocks(int a) const {
    return std::span<const QSideBlock>(q_blocks_).subspan(q_first_[to_size(a)],
                                                          q_first_[to_size(a) + 1] - q_first_[to_size(a)]);
  }
  GridBlockLayout layout_;
  QSource& q_source_;
  PairPotentials& potentials_;
  BlockMemory memory_;
  const CoulombPotentialPart* potential_part_ = nullptr;
  AtomRowFile* row_file_ = nullptr;
  int block_sum_level_ = 0, block_sum_kinds_ = 14;
  /// The J (coulomb) or K block of Q-side block (a, b) against R-side block (c, e): in the slot's
  /// matrix, or in atom a's rows on the row file.
  MatrixView target(const GridJkSlot& slot, bool coulomb, int a, int b, int c, int e);
  /// The pair weights of the gradient products (the slot's J or K weights) over the functions of
  /// two blocks: from the slot's matrix, or, with the rows on the per-atom file, from the rows of
  /// the atom of `rows` staged there (the J weights as its J rows, the K weights as its K rows).
  /// Inlined into the gradient's partner loops, which ask for it per partner block and read the
  /// view at once: returned through memory, it was loaded before its own stores had landed.
  [[gnu::always_inline]] ConstMatrixView pair_weights(const GridJkSlot& slot, bool coulomb, const Block& rows,
                                                      const Block& columns) {
    if (row_file_ != nullptr) return staged_pair_weights(slot, coulomb, rows, columns);
    return (coulomb ? slot.coulomb_weights : slot.exchange_weights)
        .block(to_size(rows.first_function), to_size(columns.first_function), to_size(rows.functions()),
               to_size(columns.functions()));
  }
  ConstMatrixView staged_pair_weights(const GridJkSlot& slot, bool coulomb, const Block& rows,
                                      const Block& columns);
  /// The products of the atom-by-atom steps: SUMCRP, JFINAL and the second class's products.
  void by_atom_products(const GridJkSlot& slot, std::size_t s, int npts);

  // The corrected quartets and the grid's share of them on the current image, per slot.
  GridCorrectionSets sets_;
  std::vector<std::vector<int>> partners_;       // per atom: itself, then its near atoms
  std::vector<std::vector<int>> partner_index_;  // (atom, other atom): position in partners_, or -1
  std::vector<std::vector<int>> near_pair_;      // (i, j): the near pair's potential column, or -1
  std::vector<std::vector<int>> block_column_;   // (atom, block): its first column within the atom
  std::vector<int> atom_columns_, share_offset_, own_offset_;
  // Per atom: its basis blocks' columns, and the first column of its restricted products (which
  // are formed and read for the basis blocks only).
  std::vector<int> basis_columns_, restricted_offset_;
  std::vector<Shares> shares_;
  struct SecondClass {
    std::vector<double> coulomb, fitted;  // the potential of second-class pairs; the fitted density
    std::vector<double> qd, y;            // per basis function: Q D and Y of the second class
    // Per block column, derivative blocks too: O of the second class, and O of Q D.
    std::vector<double> o, o_fitted;
    std::vector<double> fitted_negated;  // -rho, for the shares
    // The corrected quartets' share of the second-class potential, of the fitted density, and of
    // the two kinds of intermediates.
    Shares potential_shares, fitted_shares, exchange_shares, fitted_exchange_shares;
  };
  /// The fitted density that second-class pair (i, bi; j, bj) is projected on: without the
  /// corrected quartets' share.
  std::span<const double> fitted_density(std::size_t s, int i, int bi, int j, int bj, int npts,
                                         std::span<double> scratch) const;
  std::vector<SecondClass> second_;
  /// The second class's columns of a slot, cleared for an image, with the restricted products of
  /// its exchange shares.
  void clear_second_class(const GridJkSlot& slot, SecondClass& sc, int npts);
  /// Block (a, b) of the second-class products before the pair loop: its QD and Y, its part of the
  /// fitted density, and the parts of its block pairs in the fitted density's shares (`part` the
  /// scratch of one pair, block_rows x max_block_functions); `means` the slot's mean |D|.
  void second_class_block_products(const GridJkSlot& slot, std::span<const double> means, SecondClass& sc,
                                   int a, int b, int npts, std::span<double> part);
  /// QDAT: (QD)(g, n) += f_n sum_m Q_m(g) D_mn for the functions m of the first-class basis blocks
  /// of atom c and n of block (a, b), f_n = 2 when (a, b) is of the second class; a source block
  /// only when Qmax(c, e) times the mean |D| of the sub-block reaches the density-product cut-off.
  /// npts x nf(a, b) into `qd`; no scratch.
  void QDAT(const GridJkSlot& slot, std::span<const double> means, int c, int a, int b, MatrixView qd,
            int npts) const;
  bool forms_fitted_product(std::span<const double> means, int c, int e, int a, int b) const {
    return q_.maximum(c, e) * means[to_size(flat_block_[to_size(c)][to_size(e)]) +
                                    basis_block_count_ * to_size(flat_block_[to_size(a)][to_size(b)])] >=
           screening_.density_products;
  }
  /// A block pair's part of the fitted density into the shares of the corrected quartets it is
  /// in; the pair of (atom, block)s in either order.
  void add_fitted_share(Shares& fitted, std::pair<int, int> first, std::pair<int, int> second,
                        std::span<const double> share);
  MatrixView function_columns(std::vector<double>& store, int a, int b, int npts) const;
  /// The columns of block b of atom a among all blocks, derivative blocks included.
  MatrixView block_columns(std::vector<double>& store, int a, int b, int npts) const;
  /// The exchange gradient's corrected intermediates of one atom's partners, per class level.
  std::array<std::vector<double>, 2> near_intermediates_;
  /// The sizes of the corrected intermediates of the atom's partners and of the plain ones of every
  /// block (by its first column among all blocks), per class level; not_formed until taken.
  static constexpr double not_formed = -1;
  std::array<std::vector<double>, 2> near_size_, plain_size_;
  std::vector<std::size_t> near_first_;      // per partner of the atom: its first column in the stores
  std::vector<double> exchange_scratch_;     // one block: corrected intermediates, product scratch
  std::vector<double> gradient_potentials_;  // the Coulomb gradient's potentials of one atom, formed once
  std::vector<std::vector<std::size_t>> block_first_column_;
  std::size_t block_column_count_ = 0;
  /// The first column of block b in an atom's share for one partner, and in its own share.
  std::size_t share_column(int atom, int partner, int b) const;
  std::size_t own_column(int atom, int b) const;
  MatrixView share_block(std::vector<double>& store, int atom, int partner, int b, int npts) const;
  ConstMatrixView share_block(const std::vector<double>& store, int atom, int partner, int b, int npts) const;
  /// Basis block b of an atom's restricted products for one partner (Shares::y, Shares::y_pair).
  std::size_t restricted_column(int atom, int partner, int b) const;
  MatrixView restricted_block(std::vector<double>& store, int atom, int partner, int b, int npts) const;
  ConstMatrixView restricted_block(const std::vector<double>& store, int atom, int partner, int b,
                                   int npts) const;
};

/// SYMFOCK(0): elements (i, j) and (j, i) both become A(i, j) + A(j, i), halved when functions i
/// and j carry the same block set number.
void complete_half_form(MatrixView a, std::span<const int> function_block_set);

}  // namespace torvex
