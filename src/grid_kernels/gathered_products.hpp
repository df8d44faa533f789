#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "grid_kernels/point_loops.hpp"
#include "numerics/matrix_view.hpp"

// A sum of many small products over the points of one grid block, taken as one product:
//   x(g, m) = sum_k [v_k(g)] y_k(g) c(k, m),   m = 0 .. width - 1,
// each term k a column y_k of per-point values (a column of any grid column array), in the
// weighted form its per-point weights v_k, and its row c(k, .) of `width` coefficients. The
// gradient's products carry the values of every partner block through a pair-weight block to
// the functions of one parent block; gathered, the sum over all partners is formed in one pass
// over the points with its sums in registers, instead of one pass per partner.
namespace torvex {

/// The terms of a gathered product. Holds pointers into the columns it is given: they must stay
/// as they are until the product is taken.
class GatheredColumns {
 public:
  /// No terms; rows of `width` coefficients; `weighted`: every term
  /// comes with its per-point weights.
  void clear(std::size_t width, bool weighted = false);

  /// The columns h of y as terms, c(h, m) = f D(h, m): y carried through the block D
  /// (y.columns() x width), as RDBLF would carry it. `v`: the per-point weights of all of them
  /// (weighted form only).
  /// The views are taken by reference: the gradient's partner loops form D per partner block
  /// and call at once, and a copy into the argument area waited for the stores that formed it.
  void add(const ConstMatrixView& y, const ConstMatrixView& density, double f, const double* v = nullptr);
  /// The same with D stored transposed (width x y.columns()), c(h, m) = f D(m, h), as RDBLFT.
  void add_transposed(const ConstMatrixView& y, const ConstMatrixView& density, double f,
                      const double* v = nullptr);

  std::size_t width() const { return width_; }
  bool weighted() const { return weighted_; }
  std::size_t size() const { return columns_.size(); }
  bool empty() const { return columns_.empty(); }
  std::span<const double* const> columns() const { return columns_; }
  /// In the weighted form the terms by runs that share their weights, in order; the last run ends
  /// at size().
  std::span<const grid::WeightRun> weight_runs() const { return runs_; }
  /// c(k, m) at k width + m.
  std::span<const double> coefficients() const { return {coefficients_.data(), coefficient_count_}; }

 private:
  template <bool transposed>
  void add_block(const ConstMatrixView& y, const ConstMatrixView& density, double f, const double* v);

  std::size_t width_ = 1;
  bool weighted_ = false;
  std::vector<const double*> columns_;
  std::vector<grid::WeightRun> runs_;
  std::vector<double> coefficients_;  // the first coefficient_count_ in use
  std::size_t coefficient_count_ = 0;
};

/// x(g, m) = sum_k [v_k(g)] y_k(g) c(k, m) over the rows of x (its points) and its `width`
/// columns, stored; no terms: x = 0. The sum of each element runs over the terms in their order;
/// the weighted term is formed as (v y) c, each run of terms that share their weights (the
/// columns of the blocks added one after another with the same v) reading them once.
void gathered_product(MatrixView x, const GatheredColumns& terms);
/// x(g, m) += sum_k [v_k(g)] y_k(g) c(k, m), the sum formed as in gathered_product and then added.
void add_gathered_product(MatrixView x, const GatheredColumns& terms);

/// The gathered terms of a few members that share their columns and coefficients but screen
/// them each by its own bound (the derivative blocks of one parent block): a term goes into the
/// list of the members it enters, `mask` bit i for member i, so that a term several members take
/// is carried once for them all.
class MemberColumns {
 public:
  static constexpr std::size_t max_members = 4;
  /// No terms for `members` members (1 .. max_members), rows of `width` coefficients.
  void clear(std::size_t members, std::size_t width, bool weighted = false);
  /// The terms that exactly the members of `mask` enter (1 .. 2^members - 1).
  GatheredColumns& terms(unsigned mask) { return lists_[mask]; }
  /// The sum of member i's terms: the product of the terms every member enters, taken into
  /// `shared` at the first call after clear, plus, in `own`, the products of the lists that
  /// hold i and not every member. The view that holds it (shared or own), of no columns when
  /// member i has no terms. `shared` must stay as it is between the calls.
  ConstMatrixView sum(std::size_t member, MatrixView shared, MatrixView own);

 private:
  unsigned every_member_ = 1;
  bool shared_taken_ = false;
  std::vector<GatheredColumns> lists_;
};

}  // namespace torvex
