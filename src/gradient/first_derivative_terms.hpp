#pragma once

#include <array>
#include <span>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

// The first-derivative term table. A derivative block of the derivative set carries the factor 2a
// (the l+1 block) or -1 (the l-1 block) already; what is left to turn quantities over a
// (derivative block, source block) pair into the x, y and z gradient of the source atom is the
// Cartesian bookkeeping: which derivative component belongs to which source component and
// direction, the power l_c of the source component on the l-1 part, and the relative
// normalisation of the d and f components. With <u, v> the inner product of source component u and
// derivative component v in the operands' form, each pattern adds:
//
//   PFROMS   p from s    g_c += <s, c>
//   SFROMP   s from p    g_c += <c, s>
//   SPFROMSP sp from sp  g_c += <s, c> + <c, s>  (s part from the p part, p part from the s part)
//   DFROMP   d from p    g_x += <x, xx> + k (<y, xy> + <z, xz>), k = 1/cart_norm_d, and so on
//   PFROMD   p from d    g_x += 2 <xx, x> + c (<xy, y> + <xz, z>), c = cart_norm_d
//   FFROMD   f from d    g_x += <xx, xxx> + a (<yy, xyy> + <zz, xzz>) + b (<xy, xxy> + <xz, xxz>)
//                               + e <yz, xyz>
//
// with a = 1/sqrt5 and, in the matrix forms, b = cart_norm_d/sqrt5, e = cart_norm_d/sqrt15; in the
// grid forms b = sqrt(3/5), e = 1/sqrt5 (the same when cart_norm_d = sqrt3). The matrix forms of
// DFROMP and FFROMD first scale the derivative operand's cross components in place (xy, xz, yz by
// 1/cart_norm_d; f xyy..yyz by 1/sqrt5 and xyz by 1/sqrt15) and contract with the remaining
// factors; the caller's operand stays scaled.
//
// The 24 kernels are the six patterns in four operand forms:
//   grid (PFROMS ...)          X(128, kd), Y(128, ks): <u, v> = sum_k Y(k, u) X(k, v)
//   weighted grid (PFROMSJ ..) the same with a weight W(k) per point
//   row matrix (PFROMS1 ...)   A(v, j), B(u, j):       <u, v> = sum_j B(u, j) A(v, j)
//   column matrix (PFROMS1T .) A(k, v), B(k, u):       <u, v> = sum_k B(k, u) A(k, v)

enum class DerivativePattern { PFROMS, SFROMP, SPFROMSP, DFROMP, PFROMD, FFROMD };

/// Source and derivative component counts of a pattern.
struct PatternShape {
  int source;
  int derivative;
};
PatternShape pattern_shape(DerivativePattern pattern);

/// Grid form: adds into g(atom, .) over the n points of the columns (leading dimension ldc) of X
/// (derivative block) and Y (source block); with `weights` the weighted form.
void assemble_grid(DerivativePattern pattern, int atom, Gradient& g, const double* x, const double* y,
                   int ldc, int n, double cart_norm_d);
void assemble_weighted_grid(DerivativePattern pattern, int atom, Gradient& g, const double* x,
                            const double* y, const double* weights, int ldc, int n, double cart_norm_d);
/// Row-matrix form: A rows are derivative components, B rows source components, over n columns.
void assemble_rows(DerivativePattern pattern, int atom, int n, Gradient& g, double* a, int lda,
                   const double* b, int ldb, double cart_norm_d);
/// Point-batch form of the row-matrix contraction, over np points at once: for each point
/// k, g(first_atom + k, .) gets what assemble_rows adds for A = q[k] A_k over n columns, where
/// A_k(v, j) = x[k + points_ld (v + kd j)] is point k's derivative block (kd rows). x is not changed.
void assemble_rows_by_point(DerivativePattern pattern, int first_atom, int np, int n, Gradient& g,
                            const double* x, int kd, int points_ld, const double* q, const double* b, int ldb,
                            double cart_norm_d);
/// Column-matrix form: A columns are derivative components, B columns source components, n rows.
void assemble_columns(DerivativePattern pattern, int atom, int n, Gradient& g, double* a, const double* b,
                      double cart_norm_d);

/// The pattern of a (source type, derivative type) pair in the grid and block drivers, and the
/// index of the first source component it uses (1 for the p part of an sp source); false when the
/// pair has none.
struct PatternChoice {
  DerivativePattern pattern;
  int source_offset;
};
bool choose_pattern(int source_type, int derivative_type, PatternChoice& choice);

/// GASSBL: the grid form for a derivative block of kd and a source block of ks functions, n points,
/// columns of 128 values.
void GASSBL(int atom, int kd, int ks, int n, const double* x, const double* y, Gradient& g,
            double cart_norm_d);
/// GASSBLJ: the weighted grid form.
void GASSBLJ(int atom, int kd, int ks, int n, const double* x, const double* y, const double* w, Gradient& g,
             double cart_norm_d);
/// GASSEMJ: the row-matrix form with A(kd, n) and B(ks, n).
void GASSEMJ(int atom, int kd, int ks, int n, double* a, Gradient& g, const double* b, double cart_norm_d);
/// GASSEMJT: the column-matrix form with A(n, kd) and B(n, ks).
void GASSEMJT(int atom, int kd, int ks, int n, double* a, Gradient& g, const double* b, double cart_norm_d);

/// One derivative block of an atom as GASSEM walks it: its type and first row (0-based) among the
/// atom's derivative rows, and its source block's type and first row among the atom's basis rows.
struct DerivativeBlockRows {
  int block = 0;  // 1-based block number, for the message
  int type = 0;
  int row = 0;
  int source_type = 0;
  int source_row = 0;
};

/// The kernel of a derivative block in GASSEM and the operator-centre terms: by derivative type,
/// p from d for a d source; false for a type without one.
bool gassem_pattern(int derivative_type, int source_type, DerivativePattern& pattern);

/// GASSEM: for every derivative block of the atom, g(atom, .) += the contraction of the
/// derivative-set integrals A (rows: the atom's derivative functions; n columns) with the atom's
/// rows B of a density-like matrix, in the row-matrix form. A's d and f rows are left scaled.
void GASSEM(int atom, std::span<const DerivativeBlockRows> blocks, MatrixView a, Gradient& g,
            ConstMatrixView b, double cart_norm_d);

}  // namespace torvex

#include <vector>

#include "state/job_state.hpp"

namespace torvex {

/// The derivative blocks of an atom (0-based) as GASSEM walks them, from the job's shell tables.
std::vector<DerivativeBlockRows> derivative_block_rows(const JobState& job, int atom);

/// GASSEM over the job's derivative set of `atom`: A has one row per derivative function of the atom
/// and nbf columns, B one row per basis function of the atom.
void GASSEM(const JobState& job, int atom, MatrixView a, Gradient& g, ConstMatrixView b);

}  // namespace torvex
