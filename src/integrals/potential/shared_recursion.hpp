#pragma once

#include <array>
#include <vector>

#include "integrals/potential/pair_loop.hpp"
#include "numerics/cache_line_vector.hpp"

// The integrals of several block pairs of one atom pair that have the same primitive-pair list:
// the blocks of each pair have the exponents of the list but their own contraction coefficients
// (a basis block and the derivative blocks made from it: l + 1 with 2a c, l - 1 with -c). The
// Boys values and the vertical recursion on a centre are linear in the weight of a primitive
// pair, and the order-0 level of degree l does not depend on how far the recursion goes, so one
// evaluation with unit weights up to the highest total l of the block pairs holds every level
// that each of them needs. Each block pair then contracts its levels with its own weights and
// runs its own horizontal steps.
namespace torvex {

/// What one block pair of a shared list contributes of its own: w_k = K_k c_a c_b (the p-part
/// coefficients of sp blocks) and the sp ratios of its list (`PrimitivePairs`; only with an sp
/// block, the first block's and their product only when both are sp), and
/// s_part_k = w_k sp_ratio_k, the weights of the s part of an sp block on B (only then).
struct MemberWeights {
  std::array<double, max_primitive_pairs> weight{};
  std::array<double, max_primitive_pairs> sp_ratio{};
  std::array<double, max_primitive_pairs> sp_ratio_first{};
  std::array<double, max_primitive_pairs> ratio_both{};
  std::array<double, max_primitive_pairs> s_part{};
};

/// One block pair of a shared list, as the recursion takes it: A is the block of the higher l
/// (the first block on a tie), la >= lb, ta and tb the types, `swap` when A is the second
/// block; its integrals go to the buffer from `column`; `sums` is the first column of its pair
/// sums (la + i|s) in the list's scratch (la >= 2 and lb > 0 only).
struct SharedListMember {
  int la = 0, lb = 0, ta = 0, tb = 0;
  bool swap = false;
  int column = 0;
  int sums = 0;
};

/// The block pairs of one primitive-pair list, collected by the pair loop and evaluated together.
/// The list's geometry and point runs (`detail::block_pair_geometry`) must be in the call's work
/// array and scratch from the moment the list is started until it is evaluated.
class SharedList {
 public:
  /// Whether `pairs` has this list's exponent sums and product centres, and so all its geometry.
  /// False for a list without block pairs.
  bool same_list(const PrimitivePairs& pairs) const;

  /// Drops the block pairs of before and takes the geometry of `pairs` as the list's.
  void start(const PrimitivePairs& pairs);

  /// Adds block pair (a of the first atom, b of the second) with the weights of `pairs`, whose
  /// geometry is the list's; its integrals go to buffer column `column` on.
  void add(const Block& a, const Block& b, const PrimitivePairs& pairs, int column);

  /// The integrals of every block pair added, at two centres (i, j) or at one (i = j), into the
  /// call's buffer; the recursion's levels use the level area of the call's work array. Leaves
  /// the list without block pairs.
  void evaluate(bool one_centre, const AtomShells& i, const AtomShells& j, const PairLoopCall& call);

  /// One contraction of the order-0 columns of a level of degree l: column `stride` comp of
  /// `out` = f(comp) sum_k weight_k [comp]^(0)_k, f the component's norm when `normed`, else 1.
  struct Contraction {
    double* out = nullptr;
    int stride = 1;
    const double* weight = nullptr;
    bool normed = false;
  };

 private:
  /// Which block pairs a recursion serves: those with A on the first atom, on the second, or
  /// (at one centre, where the levels do not depend on the centre) all.
  enum class Centre { first, second, either };

  template <bool OneCentre>
  void evaluate_on(const AtomShells& i, const AtomShells& j, const PairLoopCall& call);
  template <bool OneCentre>
  void closed_forms(const potential_kernels::KernelContext& c, const potential_kernels::PointGeometry& g,
                    const PairLoopCall& call, int orders);
  template <bool OneCentre>
  void recursion(const potential_kernels::KernelContext& c, const potential_kernels::PointGeometry& g,
                 Centre centre, const std::array<double, 3>& ab, const PairLoopCall& call, int orders);

  PrimitivePairs list_;
  std::vector<SharedListMember> members_;
  std::vector<MemberWeights> weights_;
  int sums_columns_ = 0, target_columns_ = 0;
  std::vector<Contraction> contractions_;
  // Columns of 128 reals: the Boys values w = 1 of every pair (128, orders, ncon), the pair sums
  // of every block pair, and the second area of the horizontal steps.
  CacheLineVector<double> boys_values_, sums_, target_;
};

}  // namespace torvex
