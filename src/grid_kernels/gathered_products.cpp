/*
 * Collects the terms of a gathered product and then forms the sum in one kernel call. Adding a
 * block stores only pointers to its value columns but copies its scaled coefficients, so the
 * density block may change afterwards while columns and weights must stay. The product functions
 * pick the weighted or plain kernel from the collected state. MemberColumns keeps one such list
 * per subset of members: clear, fill the lists by mask, then ask for each member's sum; the
 * product of the list common to all members is formed once and reused.
 */
#include "grid_kernels/gathered_products.hpp"

#include <algorithm>
#include <cstdint>

#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/point_loops.hpp"

namespace torvex {

namespace {
// How many columns ahead add_transposed fetches its coefficients.
constexpr std::size_t prefetch_columns = 8;
}  // namespace

// Keeps the coefficient storage allocated; only the count in use returns to zero.
void GatheredColumns::clear(std::size_t width, bool weighted) {
  width_ = width;
  weighted_ = weighted;
  columns_.clear();
  runs_.clear();
  coefficient_count_ = 0;
}

template <bool transposed>
void GatheredColumns::add_block(const ConstMatrixView& y, const ConstMatrixView& density, double f,
                                const double* v) {
  if constexpr (bounds_checked) {
    const std::size_t rows = transposed ? width_ : y.columns(), columns = transposed ? y.columns() : width_;
    if (density.rows() != rows || density.columns() != columns || (v != nullptr) != weighted_)
      matrix_index_failure(density.rows(), density.columns(), rows, columns);
  }
  // The store only grows, so that a row is written once, not cleared first.
  const std::size_t first = coefficient_count_;
  coefficient_count_ += y.columns() * width_;
  // Doubling the old count spares a reallocation per block: with 12 coefficients in use and 6 more
  // to add, the size becomes 24, not 18.
  if (coefficients_.size() < coefficient_count_)
    coefficients_.resize(std::max(coefficient_count_, 2 * first));
  double* row = coefficients_.data() + first;
  if (weighted_ && y.columns() > 0) {
    // Runs are told apart by the weight pointer: blocks of 3 and 2 columns added in turn with the
    // same v give one run ending at 5.
    if (runs_.empty() || runs_.back().v != v) runs_.push_back({columns_.size(), v});
    runs_.back().end = columns_.size() + y.columns();
  }
  for (std::size_t h = 0; h < y.columns(); ++h, row += width_) {
    columns_.push_back(y.data() + h * y.leading_dimension());
    // Stored transposed, each term reads a line of a column of its own: the columns of the
    // next partners (which follow in the caller's matrix) are fetched meanwhile. The address
    // is formed as an integer, as it may lie beyond the matrix; a prefetch never faults.
    if constexpr (transposed)
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&density(0, h)) +
                                        prefetch_columns * density.leading_dimension() * sizeof(double)));
    for (std::size_t m = 0; m < width_; ++m) row[m] = f * (transposed ? density(m, h) : density(h, m));
  }
}

void GatheredColumns::add(const ConstMatrixView& y, const ConstMatrixView& density, double f,
                          const double* v) {
  add_block<false>(y, density, f, v);
}

void GatheredColumns::add_transposed(const ConstMatrixView& y, const ConstMatrixView& density, double f,
                                     const double* v) {
  add_block<true>(y, density, f, v);
}

namespace {

template <grid::Update update>
void take_product(MatrixView x, const GatheredColumns& terms) {
  if constexpr (bounds_checked) {
    // The kernel takes the coefficient stride from x's columns, so another width would read the
    // wrong rows.
    if (x.columns() != terms.width()) matrix_index_failure(x.rows(), x.columns(), x.rows(), terms.width());
  }
  if (terms.weighted())
    grid::gathered_columns_product<update, true>(x, terms.columns(), terms.weight_runs(),
                                                 terms.coefficients());
  else
    grid::gathered_columns_product<update, false>(x, terms.columns(), terms.weight_runs(),
                                                  terms.coefficients());
}

}  // namespace

void gathered_product(MatrixView x, const GatheredColumns& terms) {
  take_product<grid::Update::store>(x, terms);
}

void add_gathered_product(MatrixView x, const GatheredColumns& terms) {
  take_product<grid::Update::add>(x, terms);
}

void MemberColumns::clear(std::size_t members, std::size_t width, bool weighted) {
  if constexpr (bounds_checked) {
    if (members == 0 || members > max_members) matrix_index_failure(members, 0, max_members, 0);
  }
  every_member_ = (1u << members) - 1;
  shared_taken_ = false;
  // The vector is not shrunk, so lists keep their storage for later use; 3 members need masks 1 to
  // 7.
  if (lists_.size() <= every_member_) lists_.resize(every_member_ + 1);
  for (unsigned mask = 1; mask <= every_member_; ++mask) lists_[mask].clear(width, weighted);
}

ConstMatrixView MemberColumns::sum(std::size_t member, MatrixView shared, MatrixView own) {
  const GatheredColumns& every = lists_[every_member_];
  if (!shared_taken_ && !every.empty()) gathered_product(shared, every);
  shared_taken_ = true;
  bool formed = false;
  for (unsigned mask = 1; mask < every_member_; ++mask) {
    // For member 1 of 3 this leaves masks 2, 3 and 6; mask 7 is already in shared.
    if ((mask >> member & 1u) == 0 || lists_[mask].empty()) continue;
    if (!formed && every.empty()) {
      gathered_product(own, lists_[mask]);
    } else {
      // Own must hold the shared sum before the first list is added; later lists add to what is
      // there.
      if (!formed) GXBC(own, shared);
      add_gathered_product(own, lists_[mask]);
    }
    formed = true;
  }
  if (formed) return own;
  if (!every.empty()) return shared;
  return {};
}

}  // namespace torvex
