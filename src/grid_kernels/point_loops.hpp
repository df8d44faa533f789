#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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
// Sums over the functions of a shell are formed point by point, in their order whatever the sizes:
// in a local buffer of at most `chunk` points, the function index outer and the point index inner,
// or, in the kernels the build spends most in, in registers of four points (Lanes) with the
// operands that several sums share held there too. Sums over the points are taken in tiles of
// pair elements, each in lanes of four points.
// The kernels below pass Lanes (a 256-bit vector) by value between always-inlined helpers. GCC
// notes that a build without 256-bit registers passes such values differently from one with
// them; nothing here crosses a call that is not inlined, and every file of a build takes the
// same flags, so the note does not apply. (Passing Lanes by reference instead made the kernels
// keep them in memory, two to three times slower.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

/// Four consecutive points of one column in one vector register. The kernels that keep several
/// sums (a tile of a pair block, the columns of a written shell) hold them as Lanes, so that each
/// operand is loaded once for all the sums it enters and the sums are independent chains.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
inline constexpr std::size_t lanes = 4;

/// The four values at p .. p + 3 (no alignment asked).
[[gnu::always_inline]] inline Lanes load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(double* p, const Lanes& v) {
  std::memcpy(p, &v, sizeof v);
}
/// Pins v to a register for the uses that follow. A value loaded once and read by several
/// multiply-adds is otherwise folded back into each of them as a memory operand, so that a tile
/// loads it once per use and runs at the rate of the loads rather than of the multiply-adds.
[[gnu::always_inline]] inline void keep_in_register([[maybe_unused]] Lanes& v) {
#if defined(__AVX__)
  asm("" : "+x"(v));
#endif
  // Without 256-bit registers a Lanes value is held in two halves: there is no one register to pin.
}
/// The sum of the four lanes, paired as sum_over pairs them.
[[gnu::always_inline]] inline double lane_sum(const Lanes& v) {
  return (v[0] + v[1]) + (v[2] + v[3]);
}
/// The four targets at t (store/add/subtract) v.
template <Update update>
[[gnu::always_inline]] inline void combine_lanes(double* t, const Lanes& v) {
  if constexpr (update == Update::store) store(t, v);
  if constexpr (update == Update::add) store(t, load(t) + v);
  if constexpr (update == Update::subtract) store(t, load(t) - v);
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

/// One row of a product over the points: the values x(g) of a function on the points, and the
/// target's element in the product's first column.
struct ProductRow {
  const double* x;
  double* target;
};

namespace detail {

/// The tiles' operands as plain pointers and strides: row i of the product takes the values
/// rows[i].x and writes element (i, j) at rows[i].target + j column_step; column j of y is at
/// y + j y_stride; the weights v are null when unweighted.
struct PointProductOperands {
  const ProductRow* rows;
  const double* v;
  const double* y;
  std::size_t y_stride;
  std::size_t points;
  std::size_t column_step;
};

/// The accumulators of a tile over the points: enough independent chains of four points to keep
/// both multiply-add units busy (about eight), as registers allow.
template <std::size_t rows, std::size_t cols>
inline constexpr std::size_t tile_unroll = rows* cols >= 8 ? 1 : 8 / (rows * cols);

/// target(i, j) -= sum_g x_i(g) [v(g)] y_j(g) for the tile of `rows` x `cols` elements at (i0, j0).
/// Each operand value is loaded once per step for the whole tile, the sums held in registers and
/// reduced once at the end; the weighted term is formed as (x v) y. One function per shape, so that
/// each is allocated registers alone.
template <bool weighted, std::size_t rows, std::size_t cols>
[[gnu::noinline]] void subtract_product_tile(const PointProductOperands& o, std::size_t i0, std::size_t j0) {
  constexpr std::size_t unroll = tile_unroll<rows, cols>, step = unroll * lanes;
  const std::size_t n = o.points;
  const double* xs[rows];
  const double* ys[cols];
  for (std::size_t i = 0; i < rows; ++i) xs[i] = o.rows[i0 + i].x;
  for (std::size_t j = 0; j < cols; ++j) ys[j] = o.y + (j0 + j) * o.y_stride;
  const auto accumulate = [&](Lanes(&acc)[rows][cols], std::size_t at) {
    Lanes xv[rows];
    for (std::size_t i = 0; i < rows; ++i) {
      xv[i] = load(xs[i] + at);
      if constexpr (weighted) xv[i] *= load(o.v + at);
      if constexpr (cols > 1) keep_in_register(xv[i]);
    }
    for (std::size_t j = 0; j < cols; ++j) {
      Lanes yv = load(ys[j] + at);
      if constexpr (rows > 1) keep_in_register(yv);
      for (std::size_t i = 0; i < rows; ++i) acc[i][j] += xv[i] * yv;
    }
  };
  Lanes acc[unroll][rows][cols] = {};
  std::size_t g = 0;
  for (; g + step <= n; g += step)
    for (std::size_t u = 0; u < unroll; ++u) accumulate(acc[u], g + u * lanes);
  for (; g + lanes <= n; g += lanes) accumulate(acc[0], g);
  double sum[rows][cols];
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      Lanes total = acc[0][i][j];
      for (std::size_t u = 1; u < unroll; ++u) total += acc[u][i][j];
      sum[i][j] = lane_sum(total);
    }
  for (; g < n; ++g)
    for (std::size_t i = 0; i < rows; ++i) {
      const double x = weighted ? xs[i][g] * o.v[g] : xs[i][g];
      for (std::size_t j = 0; j < cols; ++j) sum[i][j] += x * ys[j][g];
    }
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) o.rows[i0 + i].target[(j0 + j) * o.column_step] -= sum[i][j];
}

/// The tiles over `count` rows of o and the `columns` columns of y: 2 x 4, or 3 x 3 and 2 x 6 where
/// y is a p or a d shell. Each keeps at most 12 sums, its operands and one value of y within the
/// 16 vector registers, and loads at most 0.75 operands a multiply-add.
template <bool weighted>
void subtract_product_tiles(const PointProductOperands& o, std::size_t count, std::size_t columns) {
  const std::size_t tile_rows = columns == 3 ? 3 : 2;
  const std::size_t tile_cols = columns == 3 || columns == 6 ? columns : 4;
  for (std::size_t i0 = 0; i0 < count; i0 += tile_rows) {
    const std::size_t rows = std::min(tile_rows, count - i0);
    for (std::size_t j0 = 0; j0 < columns; j0 += tile_cols) {
      const std::size_t cols = std::min(tile_cols, columns - j0);
      with_size<1, 2, 3>(rows, [&](auto r) {
        with_size<1, 2, 3, 4, 6>(cols, [&](auto c) {
          if constexpr (r() != any_size && c() != any_size && (r() < 3 || c() == 3))
            subtract_product_tile<weighted, r(), c()>(o, i0, j0);
        });
      });
    }
  }
}

}  // namespace detail

/// pair(i, j) -= sum_g x(g, i) [v(g)] y(g, j) for i over the columns of x and j over those of y,
/// the pair block stored in `layout`: a small matrix product over the points, in tiles of up to
/// 12 elements whose sums are held in registers. The weighted term is formed as (x v) y.
template <BlockLayout layout, bool weighted>
void subtract_point_products(MatrixView pair, ConstMatrixView x, std::span<const double> v,
                             ConstMatrixView y) {
  const std::size_t n = x.rows();
  detail::expect_points(n, y.columns(), y);
  if constexpr (weighted) detail::expect_points(n, v);
  if constexpr (bounds_checked) {
    const std::size_t mi = x.columns(), mj = y.columns();
    if (mi > 0 && mj > 0) (void)detail::element<layout>(pair, mi - 1, mj - 1);
  }
  const std::size_t ld = pair.leading_dimension();
  const std::size_t row_step = layout == BlockLayout::direct ? 1 : ld;
  // The rows in groups of 12 (whole tiles of 2 and of 3 rows).
  constexpr std::size_t group = 12;
  std::array<ProductRow, group> rows;
  for (std::size_t first = 0; first < x.columns(); first += group) {
    const std::size_t count = std::min(group, x.columns() - first);
    for (std::size_t i = 0; i < count; ++i)
      rows[i] = {detail::column(x, first + i), pair.data() + (first + i) * row_step};
    const detail::PointProductOperands o{rows.data(), weighted ? v.data() : nullptr,
                                         y.data(),    y.leading_dimension(),
                                         n,           layout == BlockLayout::direct ? ld : 1};
    detail::subtract_product_tiles<weighted>(o, count, y.columns());
  }
}

/// rows[i].target[j column_step] -= sum_g rows[i].x(g) [v(g)] y(g, j) for every listed row i and
/// column j of y (its rows are the points): the products of the functions of several blocks
/// against one block y in one pass of the same tiles, which a block alone of one or a few
/// functions cannot fill. The weighted term is formed as (x v) y.
template <bool weighted>
void subtract_row_products(std::span<const ProductRow> rows, std::size_t column_step,
                           std::span<const double> v, ConstMatrixView y) {
  if constexpr (weighted) detail::expect_points(y.rows(), v);
  const detail::PointProductOperands o{
      rows.data(), weighted ? v.data() : nullptr, y.data(), y.leading_dimension(), y.rows(), column_step};
  detail::subtract_product_tiles<weighted>(o, rows.size(), y.columns());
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

namespace detail {

/// The columns of contract_pair_columns_per_point as plain pointers and strides, held in locals
/// of the kernel: the stores to `out` then cannot be taken to change them, and the loops keep
/// them in registers.
struct PairColumnOperands {
  const double* a;
  std::size_t a_stride, mi;
  double* out;
  std::size_t out_stride;
  const double* x;
  std::size_t x_stride;
};

/// The points g .. g + 4 vectors - 1 of contract_pair_columns_per_point for the written columns
/// w0 .. w1 - 1: the contracted values in registers, then each written column's sums.
template <WrittenShell written, Update update, std::size_t fixed, std::size_t vectors>
[[gnu::always_inline]] inline void contract_pair_points(const PairColumnOperands& o, std::size_t w0,
                                                        std::size_t w1, std::size_t g) {
  Lanes xv[fixed][vectors];
  for (std::size_t c = 0; c < fixed; ++c)
    for (std::size_t v = 0; v < vectors; ++v) xv[c][v] = load(o.x + c * o.x_stride + g + v * lanes);
  for (std::size_t w = w0; w < w1; ++w) {
    Lanes sum[vectors];
    for (std::size_t c = 0; c < fixed; ++c) {
      const double* integrals =
          o.a + (written == WrittenShell::first ? w + o.mi * c : c + o.mi * w) * o.a_stride + g;
      for (std::size_t v = 0; v < vectors; ++v) {
        const Lanes av = load(integrals + v * lanes);
        if (c == 0)
          sum[v] = av * xv[0][v];
        else
          sum[v] += av * xv[c][v];
      }
    }
    for (std::size_t v = 0; v < vectors; ++v)
      combine_lanes<update>(o.out + w * o.out_stride + g + v * lanes, sum[v]);
  }
}

}  // namespace detail

/// out(g, w) (store/add) sum_c a(g, pair column of (w, c)) x(g, c) with per-point operands x of
/// the contracted size `fixed`: eight points a step, the contracted values held in registers for
/// a group of written columns, so that x is read once per group rather than once per column.
/// The sum of a point runs over c in order, as in contract_pair_columns.
template <WrittenShell written, Update update, std::size_t fixed>
void contract_pair_columns_per_point(MatrixView out, ConstMatrixView x, ConstMatrixView a) {
  static_assert(fixed != any_size);
  const std::size_t n = out.rows(), width = out.columns();
  detail::expect_points(n, width * fixed, a);
  detail::expect_points(n, fixed, x);
  const detail::PairColumnOperands o{a.data(),
                                     a.leading_dimension(),
                                     written == WrittenShell::first ? width : fixed,
                                     out.data(),
                                     out.leading_dimension(),
                                     x.data(),
                                     x.leading_dimension()};
  // The columns lie 1 kB apart and share a few cache sets: a step reads one line of each column
  // of A, x and out that it meets, and a group of written columns keeps those lines within about
  // 24, so that a line read in one step is still in the first-level cache at the next.
  constexpr std::size_t lines = 24, group = std::max<std::size_t>(1, (lines - fixed) / (fixed + 1));
  for (std::size_t w0 = 0; w0 < width; w0 += group) {
    const std::size_t w1 = std::min(width, w0 + group);
    std::size_t g = 0;
    for (; g + 2 * detail::lanes <= n; g += 2 * detail::lanes)
      detail::contract_pair_points<written, update, fixed, 2>(o, w0, w1, g);
    for (; g + detail::lanes <= n; g += detail::lanes)
      detail::contract_pair_points<written, update, fixed, 1>(o, w0, w1, g);
  }
  for (std::size_t g = n - n % detail::lanes; g < n; ++g)
    for (std::size_t w = 0; w < width; ++w) {
      const auto integrals = [&](std::size_t c) {
        return o.a[(written == WrittenShell::first ? w + o.mi * c : c + o.mi * w) * o.a_stride + g];
      };
      double sum = integrals(0) * o.x[g];
      for (std::size_t c = 1; c < fixed; ++c) sum += integrals(c) * o.x[c * o.x_stride + g];
      detail::combine<update>(o.out[w * o.out_stride + g], sum);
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

namespace detail {

/// The points g .. g + 4 vectors - 1 of carry_through_density with both sizes fixed: the values y of
/// shell i in registers, then each column m of shell j.
template <Update update, BlockLayout layout, bool scaled, std::size_t mi, std::size_t mj, std::size_t vectors>
[[gnu::always_inline]] inline void carry_points(double* x, std::size_t x_stride, const double* y,
                                                std::size_t y_stride, ConstMatrixView density, double f,
                                                std::size_t g) {
  Lanes yv[mi][vectors];
  for (std::size_t h = 0; h < mi; ++h)
    for (std::size_t v = 0; v < vectors; ++v) yv[h][v] = load(y + h * y_stride + g + v * lanes);
  for (std::size_t m = 0; m < mj; ++m) {
    Lanes sum[vectors];
    for (std::size_t h = 0; h < mi; ++h) {
      const double d = element<layout>(density, h, m);
      for (std::size_t v = 0; v < vectors; ++v) {
        if (h == 0)
          sum[v] = yv[0][v] * d;
        else
          sum[v] += yv[h][v] * d;
      }
    }
    for (std::size_t v = 0; v < vectors; ++v)
      combine_lanes<update>(x + m * x_stride + g + v * lanes, scaled ? f * sum[v] : sum[v]);
  }
}

}  // namespace detail

/// x(g, m) (store/add) f sum_h y(g, h) D(h, m): the values of shell i carried through the density
/// block of the pair (i, j) (stored in `layout`) to shell j. With both sizes fixed, eight points a
/// step with the values of shell i in registers for every column m; else one column m at a time.
/// The sum of a point runs over h in order either way.
template <Update update, BlockLayout layout, bool scaled, std::size_t fixed_mi = any_size,
          std::size_t fixed_mj = any_size>
void carry_through_density(MatrixView x, ConstMatrixView y, ConstMatrixView density, double f = 1.0) {
  const std::size_t mi = detail::size_or<fixed_mi>(y.columns()), mj = detail::size_or<fixed_mj>(x.columns());
  detail::expect_points(y.rows(), mj, x);
  if constexpr (fixed_mi != any_size && fixed_mj != any_size) {
    const std::size_t n = y.rows();
    double* const x_data = x.data();
    const double* const y_data = y.data();
    const std::size_t x_stride = x.leading_dimension(), y_stride = y.leading_dimension();
    std::size_t g = 0;
    for (; g + 2 * detail::lanes <= n; g += 2 * detail::lanes)
      detail::carry_points<update, layout, scaled, fixed_mi, fixed_mj, 2>(x_data, x_stride, y_data, y_stride,
                                                                          density, f, g);
    for (; g + detail::lanes <= n; g += detail::lanes)
      detail::carry_points<update, layout, scaled, fixed_mi, fixed_mj, 1>(x_data, x_stride, y_data, y_stride,
                                                                          density, f, g);
    for (; g < n; ++g)
      for (std::size_t m = 0; m < mj; ++m) {
        double sum = y_data[g] * detail::element<layout>(density, 0, m);
        for (std::size_t h = 1; h < mi; ++h)
          sum += y_data[h * y_stride + g] * detail::element<layout>(density, h, m);
        detail::combine<update>(x_data[m * x_stride + g], scaled ? f * sum : sum);
      }
    return;
  }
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

/// A run of consecutive terms of a weighted gathered product that share their per-point
/// weights v: the terms up to (not including) `end`.
struct WeightRun {
  std::size_t end;
  const double* v;
};

namespace detail {

/// The points g .. g + vectors lanes - 1 and the columns m0 .. m0 + cols - 1 of
/// gathered_columns_product: the sums in registers for every term, each term's values loaded once
/// for all the columns, and in the weighted form each run's weights once for all its terms.
/// `next`: a step of as many points follows, whose lines are fetched meanwhile.
template <Update update, bool weighted, std::size_t cols, std::size_t vectors>
[[gnu::always_inline]] inline void gathered_points(double* x, std::size_t x_stride,
                                                   std::span<const double* const> ys,
                                                   std::span<const WeightRun> runs, const double* c,
                                                   std::size_t c_stride, std::size_t g, bool next) {
  constexpr std::size_t step = vectors * lanes, line = 8;
  Lanes sum[cols][vectors] = {};
  // Each term is a stream of its own, more streams than the hardware follows.
  const auto fetch_next = [&](const double* at) {
    if (next)
      for (std::size_t ahead = step; ahead < 2 * step; ahead += line) __builtin_prefetch(at + ahead);
  };
  // The terms first .. end - 1, their values times `weight` in the weighted form.
  const auto add_terms = [&](std::size_t first, std::size_t end, const Lanes* weight) {
    for (std::size_t k = first; k < end; ++k) {
      const double* const y_at = ys[k] + g;
      fetch_next(y_at);
      Lanes y[vectors];
      for (std::size_t v = 0; v < vectors; ++v) {
        y[v] = load(y_at + v * lanes);
        if constexpr (weighted) y[v] *= weight[v];
      }
      const double* row = c + k * c_stride;
      for (std::size_t m = 0; m < cols; ++m) {
        const double coefficient = row[m];
        for (std::size_t v = 0; v < vectors; ++v) sum[m][v] += y[v] * coefficient;
      }
    }
  };
  if constexpr (weighted) {
    std::size_t first = 0;
    for (const WeightRun& run : runs) {
      const double* const v_at = run.v + g;
      fetch_next(v_at);
      Lanes weight[vectors];
      for (std::size_t v = 0; v < vectors; ++v) weight[v] = load(v_at + v * lanes);
      add_terms(first, run.end, weight);
      first = run.end;
    }
  } else {
    add_terms(0, ys.size(), nullptr);
  }
  for (std::size_t m = 0; m < cols; ++m)
    for (std::size_t v = 0; v < vectors; ++v)
      combine_lanes<update>(x + m * x_stride + g + v * lanes, sum[m][v]);
}

/// The columns m0 .. m0 + cols - 1 of gathered_columns_product at every point.
template <Update update, bool weighted, std::size_t cols>
void gathered_columns(MatrixView x, std::span<const double* const> ys, std::span<const WeightRun> runs,
                      const double* c, std::size_t c_stride, std::size_t m0) {
  const std::size_t n = x.rows(), x_stride = x.leading_dimension();
  double* const out = x.data() + m0 * x_stride;
  c += m0;
  // As many points a step as the registers hold the sums of, with the term's values (and in the
  // weighted form the run's weights) beside them: each term's pointer and coefficients are then
  // loaded once for more points. At least six sums, so that the multiply-adds of one term need
  // not wait for those of the term before (four chains held a single column to the adder's
  // latency); eight for a single plain column.
  constexpr std::size_t vectors = cols == 1 ? (weighted ? 6 : 8) : cols == 2 ? 4 : cols == 3 ? 3 : 2;
  std::size_t g = 0;
  for (; g + vectors * lanes <= n; g += vectors * lanes)
    gathered_points<update, weighted, cols, vectors>(out, x_stride, ys, runs, c, c_stride, g,
                                                     g + 2 * vectors * lanes <= n);
  for (; g + lanes <= n; g += lanes)
    gathered_points<update, weighted, cols, 1>(out, x_stride, ys, runs, c, c_stride, g, false);
  for (; g < n; ++g)
    for (std::size_t m = 0; m < cols; ++m) {
      double sum = 0.0;
      std::size_t k = 0;
      if constexpr (weighted) {
        for (const WeightRun& run : runs)
          for (; k < run.end; ++k) sum += ys[k][g] * run.v[g] * c[k * c_stride + m];
      } else {
        for (; k < ys.size(); ++k) sum += ys[k][g] * c[k * c_stride + m];
      }
      combine<update>(out[m * x_stride + g], sum);
    }
}

}  // namespace detail

/// x(g, m) (store/add) sum_k [v_k(g)] y_k(g) c(k, m) over the points of x and its columns: the columns y_k
/// by pointer, the weights v_k by runs of terms that share them, the coefficients c(k, m) at
/// k x.columns() + m. Eight to thirty-two points a step, the sums of up to six columns in registers
/// across all the terms; each element's sum runs over k in order, the weighted term formed as (v y) c.
template <Update update, bool weighted>
void gathered_columns_product(MatrixView x, std::span<const double* const> ys,
                              std::span<const WeightRun> runs, std::span<const double> c) {
  const std::size_t width = x.columns();
  constexpr std::size_t widest = 6;
  for (std::size_t m0 = 0; m0 < width; m0 += widest)
    with_size<1, 2, 3, 4, 5, 6>(std::min(widest, width - m0), [&](auto cols) {
      if constexpr (cols() != any_size)
        detail::gathered_columns<update, weighted, cols()>(x, ys, runs, c.data(), width, m0);
    });
}

}  // namespace torvex::grid

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
