/*
 * Turns products of derivative-block and source-block values into the x, y and z gradient of an
 * atom. One term table per pattern drives all the kernels, which differ in operand layout and in
 * where the normalisation factors enter. The drivers pick a pattern from the block types, step to
 * the p part of an sp source where the pattern needs it, and stop through fatal when no pattern is
 * found. assemble_rows and assemble_columns change their derivative operand, so it has to be
 * filled afresh for each contraction.
 */
#include "gradient/first_derivative_terms.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// The value indexes the arrays made by grid_weights and matrix_weights, so the order here and the
// order of their entries must agree.
enum Weight : unsigned char { one, two, k_weight, c_weight, a_weight, b_weight, e_weight };

// One product of a pattern: sums[direction] gains weight times source component times derivative
// component. In dfromp_terms, {0, 1, 3, k_weight} adds k times y times xy to the x sum.
struct Term {
  unsigned char direction;
  unsigned char source;
  unsigned char derivative;
  Weight weight;
};

// Component numbers: p x0 y1 z2; sp s0 x1 y2 z3; d xx0 yy1 zz2 xy3 xz4 yz5;
// f xxx0 yyy1 zzz2 xyy3 xxy4 xxz5 xzz6 yzz7 yyz8 xyz9.
constexpr Term pfroms_terms[] = {{0, 0, 0, one}, {1, 0, 1, one}, {2, 0, 2, one}};
constexpr Term sfromp_terms[] = {{0, 0, 0, one}, {1, 1, 0, one}, {2, 2, 0, one}};
constexpr Term spfromsp_terms[] = {{0, 0, 1, one}, {0, 1, 0, one}, {1, 0, 2, one},
                                   {1, 2, 0, one}, {2, 0, 3, one}, {2, 3, 0, one}};
constexpr Term dfromp_terms[] = {{0, 0, 0, one}, {0, 1, 3, k_weight}, {0, 2, 4, k_weight},
                                 {1, 1, 1, one}, {1, 0, 3, k_weight}, {1, 2, 5, k_weight},
                                 {2, 2, 2, one}, {2, 0, 4, k_weight}, {2, 1, 5, k_weight}};
// The weight two is the power of x in xx, and likewise for yy and zz, brought down by
// differentiation; a cross component such as xy has power 1 and carries only c_weight.
constexpr Term pfromd_terms[] = {{0, 0, 0, two}, {0, 3, 1, c_weight}, {0, 4, 2, c_weight},
                                 {1, 1, 1, two}, {1, 3, 0, c_weight}, {1, 5, 2, c_weight},
                                 {2, 2, 2, two}, {2, 4, 0, c_weight}, {2, 5, 1, c_weight}};
// Each term raises one power of the source component, so xz (4) along y pairs with xyz (9).
constexpr Term ffromd_terms[] = {
    {0, 0, 0, one},      {0, 1, 3, a_weight}, {0, 2, 6, a_weight}, {0, 3, 4, b_weight}, {0, 4, 5, b_weight},
    {0, 5, 9, e_weight}, {1, 1, 1, one},      {1, 0, 4, a_weight}, {1, 2, 7, a_weight}, {1, 3, 3, b_weight},
    {1, 5, 8, b_weight}, {1, 4, 9, e_weight}, {2, 2, 2, one},      {2, 0, 5, a_weight}, {2, 1, 8, a_weight},
    {2, 4, 6, b_weight}, {2, 5, 7, b_weight}, {2, 3, 9, e_weight}};

std::span<const Term> terms_of(DerivativePattern pattern) {
  switch (pattern) {
    case DerivativePattern::PFROMS:
      return pfroms_terms;
    case DerivativePattern::SFROMP:
      return sfromp_terms;
    case DerivativePattern::SPFROMSP:
      return spfromsp_terms;
    case DerivativePattern::DFROMP:
      return dfromp_terms;
    case DerivativePattern::PFROMD:
      return pfromd_terms;
    case DerivativePattern::FFROMD:
      return ffromd_terms;
  }
  // Reached only by a value outside the enumerators; the empty span makes a kernel add zeros.
  return {};
}

// The weights of the grid forms, which multiply the sums.
std::array<double, 7> grid_weights(double cart_norm_d) {
  return {1, 2, 1 / cart_norm_d, cart_norm_d, 1 / std::sqrt(5.0), std::sqrt(3.0 / 5.0), 1 / std::sqrt(5.0)};
}

// The weights of the matrix forms, after the in-place scaling of the derivative operand.
std::array<double, 7> matrix_weights(double cart_norm_d) {
  // Multiplied by matrix_scales, these give the grid weights when cart_norm_d is sqrt(3): for xxy,
  // sqrt(3) / sqrt(5) is about 0.775, and for xyz, sqrt(3) / sqrt(15) is 1 / sqrt(5), about 0.447.
  return {1, 2, 1, cart_norm_d, 1, cart_norm_d, cart_norm_d};
}

// The in-place scale of each derivative component in the matrix forms (1 where none).
std::array<double, 10> matrix_scales(DerivativePattern pattern, double cart_norm_d) {
  std::array<double, 10> scale{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (pattern == DerivativePattern::DFROMP) {
    for (int v = 3; v < 6; ++v) scale[v] = 1 / cart_norm_d;
  } else if (pattern == DerivativePattern::FFROMD) {
    for (int v = 3; v < 9; ++v) scale[v] = 1 / std::sqrt(5.0);
    scale[9] = 1 / std::sqrt(15.0);
  }
  return scale;
}

void add_sums(Gradient& g, int atom, const double (&sums)[3]) {
  for (int c = 0; c < 3; ++c) g(atom, c) += sums[c];
}

}  // namespace

PatternShape pattern_shape(DerivativePattern pattern) {
  switch (pattern) {
    case DerivativePattern::PFROMS:
      return {1, 3};
    case DerivativePattern::SFROMP:
      return {3, 1};
    case DerivativePattern::SPFROMSP:
      return {4, 4};
    case DerivativePattern::DFROMP:
      return {3, 6};
    case DerivativePattern::PFROMD:
      return {6, 3};
    case DerivativePattern::FFROMD:
      return {6, 10};
  }
  return {0, 0};
}

void assemble_grid(DerivativePattern pattern, int atom, Gradient& g, const double* x, const double* y,
                   int ldc, int n, double cart_norm_d) {
  const auto weights = grid_weights(cart_norm_d);
  double sums[3] = {0, 0, 0};
  const int one_stride = 1;
  for (const Term& t : terms_of(pattern)) {
    // Component u starts u * ldc values into its array, so ldc may exceed n; values past the first
    // n of a column are not read.
    const double dot = SDOT(n, y + std::ptrdiff_t{t.source} * ldc, one_stride,
                            x + std::ptrdiff_t{t.derivative} * ldc, one_stride);
    sums[t.direction] += weights[t.weight] * dot;
  }
  add_sums(g, atom, sums);
}

void assemble_weighted_grid(DerivativePattern pattern, int atom, Gradient& g, const double* x,
                            const double* y, const double* w, int ldc, int n, double cart_norm_d) {
  const auto weights = grid_weights(cart_norm_d);
  const std::span<const Term> terms = terms_of(pattern);
  double sums[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    for (const Term& t : terms)
      sums[t.direction] += weights[t.weight] * w[k] * y[k + t.source * ldc] * x[k + t.derivative * ldc];
  }
  add_sums(g, atom, sums);
}

void assemble_rows(DerivativePattern pattern, int atom, int n, Gradient& g, double* a, int lda,
                   const double* b, int ldb, double cart_norm_d) {
  const auto scale = matrix_scales(pattern, cart_norm_d);
  const int derivative_count = pattern_shape(pattern).derivative;
  // The scaling stays in a, so one filled operand serves one call: with cart_norm_d equal to
  // sqrt(3), a second DFROMP call on it would carry 1/3 on the cross rows instead of 1/sqrt(3).
  for (int v = 0; v < derivative_count; ++v) {
    if (scale[v] == 1) continue;
    for (int j = 0; j < n; ++j) a[v + static_cast<std::ptrdiff_t>(j) * lda] *= scale[v];
  }
  const auto weights = matrix_weights(cart_norm_d);
  const std::span<const Term> terms = terms_of(pattern);
  double sums[3] = {0, 0, 0};
  for (int j = 0; j < n; ++j) {
    const double* aj = a + static_cast<std::ptrdiff_t>(j) * lda;
    const double* bj = b + static_cast<std::ptrdiff_t>(j) * ldb;
    for (const Term& t : terms) sums[t.direction] += weights[t.weight] * bj[t.source] * aj[t.derivative];
  }
  add_sums(g, atom, sums);
}

void assemble_rows_by_point(DerivativePattern pattern, int first_atom, int np, int n, Gradient& g,
                            const double* x, int kd, int points_ld, const double* q, const double* b, int ldb,
                            double cart_norm_d) {
  const auto scale = matrix_scales(pattern, cart_norm_d);
  const auto weights = matrix_weights(cart_norm_d);
  const std::span<const Term> terms = terms_of(pattern);
  constexpr int chunk = 128;
  for (int k0 = 0; k0 < np; k0 += chunk) {
    // With np 300 the chunks hold 128, 128 and 44 points; sums has room for a full chunk, and only
    // its first count entries are cleared and used.
    const int count = std::min(chunk, np - k0);
    // Per point the same products and the same order of sums as assemble_rows.
    alignas(64) double sums[3][chunk];
    for (auto& row : sums) std::fill_n(row, count, 0.0);
    for (int j = 0; j < n; ++j) {
      const double* bj = b + static_cast<std::ptrdiff_t>(j) * ldb;
      // x runs over points first, then derivative components, then columns j, so the innermost
      // loop reads adjacent values.
      const double* xj = x + k0 + static_cast<std::ptrdiff_t>(points_ld) * kd * j;
      for (const Term& t : terms) {
        const double c = weights[t.weight] * bj[t.source];
        const double f = scale[t.derivative];
        const double* column = xj + static_cast<std::ptrdiff_t>(points_ld) * t.derivative;
        double* s = sums[t.direction];
        // x is const, so the scale enters as the factor f here; q times the entry times f stands
        // where assemble_rows has its scaled entry of a.
        for (int k = 0; k < count; ++k) s[k] += c * (q[k0 + k] * column[k] * f);
      }
    }
    for (int d = 0; d < 3; ++d) {
      g(first_atom + k0 + count - 1, d);  // the range check of the chunk's last point
      // gd steps through consecutive atoms, one per point. This relies on g keeping the atoms of
      // one direction next to each other in memory.
      double* gd = &g(first_atom + k0, d);
      for (int k = 0; k < count; ++k) gd[k] += sums[d][k];
    }
  }
}

// The operands are transposed against assemble_rows: component v of a fills n adjacent values from
// v * n, so both arrays must be packed with a column length of exactly n. The scaled columns of a
// stay scaled here too.
void assemble_columns(DerivativePattern pattern, int atom, int n, Gradient& g, double* a, const double* b,
                      double cart_norm_d) {
  const auto scale = matrix_scales(pattern, cart_norm_d);
  const int derivative_count = pattern_shape(pattern).derivative;
  for (int v = 0; v < derivative_count; ++v) {
    if (scale[v] == 1) continue;
    for (int k = 0; k < n; ++k) a[k + static_cast<std::ptrdiff_t>(v) * n] *= scale[v];
  }
  const auto weights = matrix_weights(cart_norm_d);
  double sums[3] = {0, 0, 0};
  for (const Term& t : terms_of(pattern)) {
    const double* bu = b + static_cast<std::ptrdiff_t>(t.source) * n;
    const double* av = a + static_cast<std::ptrdiff_t>(t.derivative) * n;
    double dot = 0;
    for (int k = 0; k < n; ++k) dot += bu[k] * av[k];
    sums[t.direction] += weights[t.weight] * dot;
  }
  add_sums(g, atom, sums);
}

// Types are function counts: 1 for s, 3 for p, 4 for sp, 6 for d, 10 for f. An unlisted source
// type returns false and leaves choice as it was. The derivative type only selects a branch within
// a case, so callers must pass one that belongs to the source. Source 4 with derivative 6 gives
// DFROMP and offset 1, because components 1 to 3 of an sp source are x, y and z.
bool choose_pattern(int source_type, int derivative_type, PatternChoice& choice) {
  switch (source_type) {
    case 1:
      choice = {DerivativePattern::PFROMS, 0};
      return true;
    case 3:
      choice = {derivative_type == 1 ? DerivativePattern::SFROMP : DerivativePattern::DFROMP, 0};
      return true;
    case 4:
      if (derivative_type == 1)
        choice = {DerivativePattern::SFROMP, 1};
      else if (derivative_type == 3)
        choice = {DerivativePattern::PFROMS, 0};
      else if (derivative_type == 4)
        choice = {DerivativePattern::SPFROMSP, 0};
      else
        choice = {DerivativePattern::DFROMP, 1};
      return true;
    case 6:
      choice = {derivative_type == 3 ? DerivativePattern::PFROMD : DerivativePattern::FFROMD, 0};
      return true;
    default:
      return false;
  }
}

void GASSBL(int atom, int kd, int ks, int n, const double* x, const double* y, Gradient& g,
            double cart_norm_d) {
  PatternChoice choice{};
  if (!choose_pattern(ks, kd, choice)) fatal(" bad input to gassbl: ", atom + 1, kd, ks, n);
  // An offset of 1 moves y on by one column of 128 values, past the s part.
  assemble_grid(choice.pattern, atom, g, x, y + std::ptrdiff_t{choice.source_offset} * 128, 128, n,
                cart_norm_d);
}

void GASSBLJ(int atom, int kd, int ks, int n, const double* x, const double* y, const double* w, Gradient& g,
             double cart_norm_d) {
  PatternChoice choice{};
  if (!choose_pattern(ks, kd, choice)) fatal(" bad input to gassblj: ", atom + 1, kd, ks, n);
  assemble_weighted_grid(choice.pattern, atom, g, x, y + std::ptrdiff_t{choice.source_offset} * 128, w, 128,
                         n, cart_norm_d);
}

void GASSEMJ(int atom, int kd, int ks, int n, double* a, Gradient& g, const double* b, double cart_norm_d) {
  PatternChoice choice{};
  if (!choose_pattern(ks, kd, choice)) fatal(" bad input to gassemj: ", atom + 1, kd, ks);
  // The offset is one row here, so b moves by a single value while its leading dimension stays ks,
  // the full height of the source block.
  assemble_rows(choice.pattern, atom, n, g, a, kd, b + choice.source_offset, ks, cart_norm_d);
}

void GASSEMJT(int atom, int kd, int ks, int n, double* a, Gradient& g, const double* b, double cart_norm_d) {
  PatternChoice choice{};
  if (!choose_pattern(ks, kd, choice)) fatal(" bad input to gassemj: ", atom + 1, kd, ks);
  // Components are columns in this form, so the offset skips n values.
  assemble_columns(choice.pattern, atom, n, g, a, b + static_cast<std::ptrdiff_t>(choice.source_offset) * n,
                   cart_norm_d);
}

// Unlike choose_pattern, this switches on the derivative type and returns no offset, so callers
// add the one-row shift for types 1 and 6 from an sp source. Type 3 from an sp source is PFROMS,
// which reads row 0, the s part, and needs no shift.
bool gassem_pattern(int derivative_type, int source_type, DerivativePattern& pattern) {
  switch (derivative_type) {
    case 1:
      pattern = DerivativePattern::SFROMP;
      return true;
    case 3:
      pattern = source_type == 6 ? DerivativePattern::PFROMD : DerivativePattern::PFROMS;
      return true;
    case 4:
      pattern = DerivativePattern::SPFROMSP;
      return true;
    case 6:
      pattern = DerivativePattern::DFROMP;
      return true;
    case 10:
      pattern = DerivativePattern::FFROMD;
      return true;
    default:
      return false;
  }
}

void GASSEM(int atom, std::span<const DerivativeBlockRows> blocks, MatrixView a, Gradient& g,
            ConstMatrixView b, double cart_norm_d) {
  const int n = static_cast<int>(a.columns());
  for (const DerivativeBlockRows& block : blocks) {
    DerivativePattern pattern{};
    if (!gassem_pattern(block.type, block.source_type, pattern))
      fatal(" bad block in gassem ", atom + 1, block.block, block.type, block.source_type);
    // The s-from-p and d-from-p derivatives of an sp source read its p part.
    const int source_row =
        block.source_row + (block.source_type == 4 && (block.type == 1 || block.type == 6) ? 1 : 0);
    const PatternShape shape = pattern_shape(pattern);
    MatrixView rows = a.block(static_cast<std::size_t>(block.row), 0,
                              static_cast<std::size_t>(shape.derivative), a.columns());
    ConstMatrixView source =
        b.block(static_cast<std::size_t>(source_row), 0, static_cast<std::size_t>(shape.source), b.columns());
    // This follows the pattern check, so a type without a pattern stops the run even when a has no
    // columns.
    if (n == 0) continue;
    assemble_rows(pattern, atom, n, g, rows.data(), static_cast<int>(a.leading_dimension()), source.data(),
                  static_cast<int>(b.leading_dimension()), cart_norm_d);
  }
}

}  // namespace torvex

#include "basis/basis_view.hpp"

namespace torvex {

std::vector<DerivativeBlockRows> derivative_block_rows(const JobState& job, int atom) {
  const ShellTable& t = job.shell_table;
  const int a = atom + 1;
  const int derivative_base = job.basis_indices.nast1(static_cast<std::size_t>(a));
  const int basis_base = basis_function_offset(job, atom);
  std::vector<DerivativeBlockRows> rows;
  // Blocks run from nsbl + 1 through nsbl1, both 1-based; an empty range gives an empty list, and
  // GASSEM then adds nothing.
  for (int k = t.nsbl(static_cast<std::size_t>(a)) + 1; k <= t.nsbl1(static_cast<std::size_t>(a)); ++k) {
    const int m = shell_entry(t.mama, a, k);
    // Function numbers become rows counted from the atom's first: an ifstrt of 41 with a
    // derivative_base of 35 gives row 41 - 1 - 35 = 5.
    rows.push_back({k, shell_entry(t.nblkf, a, k), shell_entry(t.ifstrt, a, k) - 1 - derivative_base,
                    shell_entry(t.nblkf, a, m), shell_entry(t.ifstrt, a, m) - 1 - basis_base});
  }
  return rows;
}

void GASSEM(const JobState& job, int atom, MatrixView a, Gradient& g, ConstMatrixView b) {
  const auto rows = derivative_block_rows(job, atom);
  GASSEM(atom, rows, a, g, b, job.math_constants.cart_norm_d);
}

}  // namespace torvex
