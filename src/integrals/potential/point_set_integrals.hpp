#pragma once

#include <array>
#include <span>
#include <string_view>

#include "basis/block.hpp"
#include "integrals/potential/potential_data.hpp"
#include "integrals/potential/primitive_kernels.hpp"
#include "integrals/potential/recursion_tables.hpp"
#include "molecule/grid_distances.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

/// What the potential integrals of every atom pair read besides the basis: the Boys table, the
/// work sizes and index tables, the constant of the Gaussian product (2 pi for integrals over
/// normalised Gaussians) and the primitive-pair cut-off ("Aij").
struct PotentialSettings {
  BoysTableView boys;
  const PotentialWorkSizes* sizes = nullptr;
  double prefactor = 0.0;
  double pair_cutoff = 0.0;
  int check_print_level = 0;  // PrintLevel::integral_check_sums: check sums of the integrals
};

/// One atom as the pair loops see it: its index (0-based, for the group distances), its centre,
/// its blocks (the basis blocks, then the derivative-set blocks), their smallest exponents (at
/// most 1e6) and, for the grid build, their classes.
struct AtomShells {
  int atom = 0;
  std::array<double, 3> centre{};
  std::span<const Block> blocks;
  int basis_blocks = 0;
  std::span<const double> min_exponent;
  std::span<const int> block_class;

  int block_count() const { return static_cast<int>(blocks.size()); }
  bool is_derivative(int b) const { return b >= basis_blocks; }
  /// The class of block b, 0 for an atom without classes.
  int class_of(int b) const { return block_class.empty() ? 0 : block_class[to_size(b)]; }
};

/// Smallest exponent of each block, at most 1e6 (1e6 for a block without primitives): what the
/// job's crude estimates hold, for blocks that are not in the job state.
void smallest_exponents(std::span<const Block> blocks, std::span<double> min_exponent);

/// The nearest point of every point group of the batch to every atom (DIST1 over the groups).
BatchAtomNearest batch_distances(const PointBatch& batch, std::span<const Point> atoms);

/// Splits a batch of `count` points into groups of `group_length` consecutive points. A length
/// that would need more than 30 groups for a full batch (below 5), or none at all, is fatal.
void set_point_groups(PointBatch& batch, int count, int group_length);

/// The block pairs of an atom pair whose most diffuse primitive pair is at or below the cut-off,
/// and every pair of two derivative-set blocks: skip(bi, bj) = 1, bi fastest (leading dim 36).
void PREPREF(const AtomShells& a, const AtomShells& b, double r2, const PotentialSettings& settings,
             std::span<int> skip);

/// Check sums of one block pair's columns, printed by level (3: the block sum, 4: every
/// component); adds the block sum to `total`, twice for an off-diagonal block pair at one centre.
void SUMXX(int i, int bi, int j, int bj, const double* block, int ncomp, int npts, int print_level,
           double& total);

/// What a list of primitive pairs keeps of its own: for each kept pair k its primitives (ka, kb)
/// and its prefactor K, and the pair scale of its test. Another block pair with the same
/// exponents (a basis block and the derivative blocks made from it) and the same scale keeps the
/// same pairs with the same geometry: only its weights differ (`reweighted_primitive_pairs`).
/// Recorded from `start` to `release`.
struct PairPrefactors {
  std::array<double, max_primitive_pairs> prefactor{};
  std::array<int, max_primitive_pairs> first{}, second{};
  int count = 0;
  double pair_scale = 0.0;
  bool recording = false, recorded = false;

  void start() {
    recording = true;
    recorded = false;
  }
  void release() {
    recording = false;
    recorded = false;
  }
  /// A list of this scale is recorded.
  bool holds(double scale) const { return recorded && pair_scale == scale; }
};

/// The primitive pairs of blocks (bi of A, bj of B) whose prefactor K = prefactor exp(-ab r2/p)/p
/// exceeds the cut-off after multiplication by pair_scale. Both lists are walked from their last
/// primitive; the first failure ends the inner loop and an inner loop that keeps nothing ends the
/// outer one. More than 169 pairs is fatal. With `record` (recording) the list's own is recorded.
int NCONAB(const Block& bi, const Block& bj, const std::array<double, 3>& A, const std::array<double, 3>& B,
           double r2, double pair_scale, const PotentialSettings& settings, PrimitivePairs& pairs,
           PairPrefactors* record = nullptr);

/// Primitive pairs that a list leaves out on the caller's word: the t-th pair (0-based) that the
/// list visits and that passes its prefactor test is dropped when flags[t] is 1; `visited` counts
/// those pairs. Pairs beyond the flags are kept; the caller compares `visited` with its count.
struct PairOmissions {
  std::span<const int> flags;
  int visited = 0;
};

/// NCONAB's list for any frame: A and B are the two atoms' centres in that frame, and
/// `overflow_line` is the fatal line of the caller when more than 169 pairs survive. With
/// `omit`, flagged pairs are not stored, and the outer loop ends after a row in which no pair
/// passed the prefactor test (stored or not).
int screened_primitive_pairs(const Block& bi, const Block& bj, const std::array<double, 3>& A,
                             const std::array<double, 3>& B, double r2, double pair_scale,
                             const PotentialSettings& settings, PrimitivePairs& pairs,
                             std::string_view overflow_line, PairOmissions* omit = nullptr,
                             PairPrefactors* record = nullptr);

/// The weights and sp ratios of blocks bi and bj in `pairs`, which holds the list of `record`'s
/// pairs, recorded for blocks with these exponents and the same pair scale; the rest of the list
/// stays. The count of pairs.
int reweighted_primitive_pairs(const Block& bi, const Block& bj, const PairPrefactors& record,
                               PrimitivePairs& pairs);

/// Every primitive pair of two blocks of one atom, in ascending order, less those that `omit`
/// flags. More than 169 kept is fatal.
int NCONAA(const Block& bi, const Block& bj, const PotentialSettings& settings, PrimitivePairs& pairs,
           PairOmissions* omit = nullptr);

/// Two centres: P - C (x, y, z) and |P - C|^2 for every pair and point, ncon columns each. The
/// kernels form these where they read them; this is the stored form.
void PCAB(const PointBatch& batch, const PrimitivePairs& pairs, double* work);

/// One centre: A - C (x, y, z), |A - C|^2 and 1/|A - C| (0 on the centre), one column each.
void PCAA(const PointBatch& batch, const std::array<double, 3>& A, double* work);

/// The runs of every pair's points by the kind of Boys evaluation: mode 1 one general run; else,
/// per point group, a lower bound of T = p |P - C|^2 (the group's nearest point to the atom when
/// one centre, or when both atoms share it; else the group's smallest, at most 10000 bohr^2)
/// gives general (< 1), far (> far cut) or scaled; equal kinds of neighbouring groups merge.
/// A pair whose bound over the whole batch is beyond the far cut has one far run.
void DISTPC(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances, int mode,
            const PrimitivePairs& pairs, double far_cut, PointRuns& runs);

/// The integrals of one block pair at two centres (DOOT) and at one centre (DAAT), in working
/// order: la >= lb the angular momenta of the recursion centre A and of B, ta, tb their types,
/// `swap` when A is the buffer's second block. `work` starts with the point geometry (PCAA's five
/// columns at one centre, none at two); the level area follows it. `out` is the block pair's
/// first buffer column; the result is <a|1/|r - C||b> with the first block's component fastest.
void DOOT(const potential_kernels::KernelContext& context, int la, int lb, int ta, int tb,
          const potential_kernels::PairAxes& paA, const potential_kernels::PairAxes& paB,
          const std::array<double, 3>& AB, bool swap, const LevelOffsets& offsets, double* work, double* out);
void DAAT(const potential_kernels::KernelContext& context, int la, int lb, int ta, int tb, bool swap,
          const LevelOffsets& offsets, double* work, double* out);

}  // namespace torvex
