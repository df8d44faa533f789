#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "numerics/matrix_view.hpp"

// The loop templates behind the grid kernels. Every per-point operand is a grid column array: a
// MatrixView whose rows are the points of the current grid block (rows() = npts, leading dimension
// 128 in the build) and whose columns are the functions of a shell; rows beyond npts are never
// touched. Each kernel family below is one template, parameterised by how it combines with its
// target (store, add, subtract), by a factor, by the layout of a shell-pair block and, where the
// build unrolls, by fixed shell sizes; the named kernels are thin wrappers over them.
//
// Sums over the functions of a shell are formed point by point in a local buffer of at most
// `chunk` points, the function index outer and the point index inner, so that every inner loop
// runs with unit stride and the sum of a point has the same rounding whatever the sizes.
namespace torvex::grid {

/// How a kernel combines its result with its target.
enum class Update { store, add, subtract };

/// How a shell-pair block of mi x mj elements is stored: element (i, j) at (i, j) with leading
/// dimension mi, or transposed at (j, i) with leading dimension mj.
enum class BlockLayout { direct, transposed };

/// A size the dispatch did not fix at compile time.
inline constexpr std::size_t any_size = 0;

namespace detail {

inline constexpr std::size_t chunk = 128;

template <Update update>
[[gnu::always_inline]] inline void combine(double& target, double value) {
  if constexpr (update == Update::store) target = value;
  if constexpr (update == Update::add) target += value;
  if constexpr (update == Update::subtract) target -= value;
}

/// The element (i, j) of a shell-pair block in the given layout.
template <BlockLayout layout, class View>
[[gnu::always_inline]] inline auto& element(const View& block, std::size_t i, std::size_t j) {
  if constexpr (layout == BlockLayout::direct)
    return block(i, j);
  else
    return block(j, i);
}

/// Pointer to column k of a view (valid also for a view of no rows).
template <class T>
[[gnu::always_inline]] inline T* column(const BasicMatrixView<T>& a, std::size_t k) {
  return a.data() + k * a.leading_dimension();
}

/// sum_g term(g) over g = 0..n-1 with four running partial sums, so that the loop vectorises.
template <class Term>
[[gnu::always_inline]] inline double sum_over(std::size_t n, Term term) {
  std::array<double, 4> lane{0.0, 0.0, 0.0, 0.0};
  std::size_t g = 0;
  for (; g + 4 <= n; g += 4)
    for (std::size_t l = 0; l < 4; ++l) lane[l] += term(g + l);
  for (; g < n; ++g) lane[0] += term(g);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

template <std::size_t fixed>
[[gnu::always_inline]] inline std::size_t size_or(std::size_t runtime) {
  return fixed == any_size ? runtime : fixed;
}

/// In the checked build: every operand has at least the `points` rows that the kernel reads, and
/// at least the `columns` it addresses.
template <class T>
inline void expect_points(std::size_t points, std::size_t columns, const BasicMatrixView<T>& a) {
  if constexpr (bounds_checked) {
    if (a.rows() < points || a.columns() < columns)
      matrix_index_failure(points, columns, a.rows(), a.columns());
  }
}
inline void expect_points(std::size_t points, std::span<const double> v) {
  if constexpr (bounds_checked) {
    if (v.size() < points) matrix_index_failure(points, 0, v.size(), 1);
  }
}

}  // namespace detail

/// Calls call(size) with size a std::integral_constant: n itself when it is one of `sizes` (so
/// that the kernel's loops over the shell are unrolled), else any_size.
template <std::size_t... sizes, class Call>
void with_size(std::size_t n, Call call) {
  const bool fixed = ((n == sizes && (call(std::integral_constant<std::size_t, sizes>{}), true)) || ...);
  if (!fixed) call(std::integral_constant<std::size_t, any_size>{});
}

/// a(g, k) (store/add/subtract) term(g, k) for every point g and column k of `a`.
template <Update update, class Term>
void update_columns(MatrixView a, Term term) {
  for (std::size_t k = 0; k < a.columns(); ++k) {
    double* target = detail::column(a, k);
    for (std::size_t g = 0; g < a.rows(); ++g) detail::combine<update>(target[g], term(g, k));
  }
}

/// y(g) (store/add/subtract) f sum_k c(k) a(g, k), k over `width` columns (fixed, or all of a).
template <Update update, bool scaled, std::size_t width = any_size>
void contract_columns(std::span<double> y, ConstMatrixView a, std::span<const double> c, double f = 1.0) {
  const std::size_t columns = detail::size_or<width>(a.columns());
  detail::expect_points(a.rows(), columns, a);
  detail::expect_points(a.rows(), y);
  detail::expect_points(columns, c);
  if constexpr (width != any_size) {
    // The width is known: each point's sum stays in a register, in the same order.
    std::array<const double*, width> columns_of;
    for (std::size_t k = 0; k < width; ++k) columns_of[k] = detail::column(a, k);
    for (std::size_t g = 0; g < a.rows(); ++g) {
      double sum = 0.0;
      for (std::size_t k = 0; k < width; ++k) sum += c[k] * columns_of[k][g];
      detail::combine<update>(y[g], scaled ? f * sum : sum);
    }
    return;
  }
  std::array<double, detail::chunk> sum;
  for (std::size_t first = 0; first < a.rows(); first += detail::chunk) {
    const std::size_t n = std::min(detail::chunk, a.rows() - first);
    std::fill_n(sum.begin(), n, 0.0);
    for (std::size_t k = 0; k < columns; ++k) {
      const double* column = detail::column(a, k) + first;
      const double ck = c[k];
      for (std::size_t g = 0; g < n; ++g) sum[g] += ck * column[g];
    }
    for (std::size_t g = 0; g < n; ++g) detail::combine<update>(y[first + g], scaled ? f * sum[g] : sum[g]);
  }
}

/// c(k) (store/add) sum_g v(g) a(g, k), k over `width` columns (fixed, or all of a).
template <Update update, std::size_t width = any_size>
void project_columns(std::span<double> c, std::span<const double> v, ConstMatrixView a) {
  const std::size_t columns = detail::size_or<width>(a.columns());
  detail::expect_points(a.rows(), columns, a);
  detail::expect_points(a.rows(), v);
  detail::expect_points(columns, c);
  for (std::size_t k = 0; k < columns; ++k) {
    const double* column = detail::column(a, k);
    detail::combine<update>(c[k],
                            detail::sum_over(a.rows(), [&](std::size_t g) { return v[g] * column[g]; }));
  }
}

/// pair(i, j) -= sum_g x(g, i) [v(g)] y(g, j) for i over the columns of x and j over those of y,
/// the pair block stored in `layout`. The weighted term is formed as x v y, left to right.
template <BlockLayout layout, bool weighted>
void subtract_point_products(MatrixView pair, ConstMatrixView x, std::span<const double> v,
                             ConstMatrixView y) {
  const std::size_t n = x.rows();
  detail::expect_points(n, y.columns(), y);
  if constexpr (weighted) detail::expect_points(n, v);
  for (std::size_t i = 0; i < x.columns(); ++i) {
    const double* xi = detail::column(x, i);
    for (std::size_t j = 0; j < y.columns(); ++j) {
      const double* yj = detail::column(y, j);
      const double sum = detail::sum_over(n, [&](std::size_t g) {
        if constexpr (weighted)
          return xi[g] * v[g] * yj[g];
        else
          return xi[g] * yj[g];
      });
      detail::element<layout>(pair, i, j) -= sum;
    }
  }
}

/// The operand of an exchange contraction: per-point values x(g, c) of a shell, or coefficients
/// x(c) that are the same at every point.
struct PointOperand {
  ConstMatrixView values;
  std::size_t count() const { return values.columns(); }
  const double* column(std::size_t c) const { return detail::column(values, c); }
  static constexpr bool per_point = true;
};
struct ConstantOperand {
  std::span<const double> values;
  std::size_t count() const { return values.size(); }
  static constexpr bool per_point = false;
};

/// Which shell of a pair an exchange contraction writes: the first (contracting the second) or
/// the second (contracting the first).
enum class WrittenShell { first, second };

/// out(g, w) (store/add) f sum_c a(g, pair column of (w, c)) x(g, c): the potential integrals of a
/// shell pair, column i + mi j for function i of the first shell and j of the second, contracted
/// with the written shell's partner. `fixed` fixes the contracted size.
template <WrittenShell written, Update update, bool scaled, class Operand, std::size_t fixed = any_size>
void contract_pair_columns(MatrixView out, const Operand& x, ConstMatrixView a, double f = 1.0) {
  const std::size_t contracted = detail::size_or<fixed>(x.count());
  const std::size_t mi = written == WrittenShell::first ? out.columns() : contracted;
  detail::expect_points(out.rows(), out.columns() * contracted, a);
  if constexpr (Operand::per_point) detail::expect_points(out.rows(), contracted, x.values);
  if constexpr (fixed != any_size) {
    // The contracted size is known: each point's sum is formed in a register, in the same order,
    // into a local buffer (which no operand can overlap, so the loop needs no overlap tests).
    std::array<double, detail::chunk> sum;
    for (std::size_t w = 0; w < out.columns(); ++w) {
      std::array<const double*, fixed> integrals;
      for (std::size_t c = 0; c < fixed; ++c)
        integrals[c] = detail::column(a, written == WrittenShell::first ? w + mi * c : c + mi * w);
      double* target = detail::column(out, w);
      for (std::size_t first = 0; first < out.rows(); first += detail::chunk) {
        const std::size_t n = std::min(detail::chunk, out.rows() - first);
        for (std::size_t g = first; g < first + n; ++g) {
          double point_sum = 0.0;
          for (std::size_t c = 0; c < fixed; ++c) {
            if constexpr (Operand::per_point)
              point_sum += integrals[c][g] * x.column(c)[g];
            else
              point_sum += x.values[c] * integrals[c][g];
          }
          sum[g - first] = point_sum;
        }
        for (std::size_t g = 0; g < n; ++g)
          detail::combine<update>(target[first + g], scaled ? f * sum[g] : sum[g]);
      }
    }
    return;
  }
  std::array<double, detail::chunk> sum;
  for (std::size_t w = 0; w < out.columns(); ++w) {
    for (std::size_t first = 0; first < out.rows(); first += detail::chunk) {
      const std::size_t n = std::min(detail::chunk, out.rows() - first);
      std::fill_n(sum.begin(), n, 0.0);
      for (std::size_t c = 0; c < contracted; ++c) {
        const std::size_t k = written == WrittenShell::first ? w + mi * c : c + mi * w;
        const double* integrals = detail::column(a, k) + first;
        if constexpr (Operand::per_point) {
          const double* xc = x.column(c) + first;
          for (std::size_t g = 0; g < n; ++g) sum[g] += integrals[g] * xc[g];
        } else {
          const double xc = x.values[c];
          for (std::size_t g = 0; g < n; ++g) sum[g] += xc * integrals[g];
        }
      }
      double* target = detail::column(out, w) + first;
      for (std::size_t g = 0; g < n; ++g) detail::combine<update>(target[g], scaled ? f * sum[g] : sum[g]);
    }
  }
}

/// v(g) -= f sum_h sum_m q(g, h) D(h, m) r(g, m): the density of a shell pair (h of shell i, m of
/// shell j, the block stored in `layout`) between the Q values of shell i and the R values of
/// shell j. Fixed sizes unroll the two sums.
template <BlockLayout layout, std::size_t fixed_mi = any_size, std::size_t fixed_mj = any_size>
void subtract_pair_density(std::span<double> v, ConstMatrixView r, ConstMatrixView density, ConstMatrixView q,
                           double f) {
  const std::size_t mi = detail::size_or<fixed_mi>(q.columns()), mj = detail::size_or<fixed_mj>(r.columns());
  detail::expect_points(q.rows(), mj, r);
  detail::expect_points(q.rows(), v);
  std::array<double, detail::chunk> total, partial;
  for (std::size_t first = 0; first < q.rows(); first += detail::chunk) {
    const std::size_t n = std::min(detail::chunk, q.rows() - first);
    std::fill_n(total.begin(), n, 0.0);
    for (std::size_t h = 0; h < mi; ++h) {
      std::fill_n(partial.begin(), n, 0.0);
      for (std::size_t m = 0; m < mj; ++m) {
        const double d = detail::element<layout>(density, h, m);
        const double* rm = detail::column(r, m) + first;
        for (std::size_t g = 0; g < n; ++g) partial[g] += d * rm[g];
      }
      const double* qh = detail::column(q, h) + first;
      for (std::size_t g = 0; g < n; ++g) total[g] += qh[g] * partial[g];
    }
    for (std::size_t g = 0; g < n; ++g) v[first + g] -= f * total[g];
  }
}

/// x(g, m) (store/add) f sum_h y(g, h) D(h, m): the values of shell i carried through the density
/// block of the pair (i, j) (stored in `layout`) to shell j. Fixed sizes unroll the sum.
template <Update update, BlockLayout layout, bool scaled, std::size_t fixed_mi = any_size,
          std::size_t fixed_mj = any_size>
void carry_through_density(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f = 1.0) {
  const std::size_t mi = detail::size_or<fixed_mi>(y.columns()), mj = detail::size_or<fixed_mj>(x.columns());
  detail::expect_points(y.rows(), mj, x);
  std::array<double, detail::chunk> sum;
  for (std::size_t m = 0; m < mj; ++m) {
    for (std::size_t first = 0; first < y.rows(); first += detail::chunk) {
      const std::size_t n = std::min(detail::chunk, y.rows() - first);
      std::fill_n(sum.begin(), n, 0.0);
      for (std::size_t h = 0; h < mi; ++h) {
        const double d = detail::element<layout>(density, h, m);
        const double* yh = detail::column(y, h) + first;
        for (std::size_t g = 0; g < n; ++g) sum[g] += yh[g] * d;
      }
      double* target = detail::column(x, m) + first;
      for (std::size_t g = 0; g < n; ++g) detail::combine<update>(target[g], scaled ? f * sum[g] : sum[g]);
    }
  }
}

}  // namespace torvex::grid
