/*
 * Adds the terms that one atom pair's potential integrals over a batch of point charges contribute
 * to a matrix M and a gradient g. ORK2 walks the derivative blocks of one atom against the basis
 * blocks of the other and looks up each pair's buffer columns. It feeds the gradient first, point
 * by point, and then the matrix with the sum over the points, using one scratch block x for both.
 * M and g are added to, so they keep what they held before the call.
 */
#include "gradient/operator_centre.hpp"

#include <algorithm>
#include <vector>

#include "basis/basis_view.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

void COPYIT2(int nr, int nc, const double* x, int r0, int c0, MatrixView m) {
  for (int j = 0; j < nc; ++j)
    for (int v = 0; v < nr; ++v)
      m(to_size(r0) + to_size(v), to_size(c0) + to_size(j)) += x[v + static_cast<std::ptrdiff_t>(nr) * j];
}

namespace {

// The operator-centre term of one point at a time, for blocks that must first be rotated back to
// the molecular frame: each point's integrals times its charge, rotated, into the point's gradient.
void operator_terms_by_point(const PointSetPairIntegrals& pair, DerivativePattern pattern, int w, int h,
                             const double* block, const double* b, int ldb, double cart_norm_d,
                             std::vector<double>& x, Gradient& g) {
  const int size = w * h;
  for (int n = 0; n < pair.points; ++n) {
    // Columns lie 128 apart however few points the batch holds, so point 5 of element 2 is read at
    // 5 + 256 = 261. x is refilled for each point because the frame change below works in place.
    for (int e = 0; e < size; ++e)
      x[static_cast<std::size_t>(e)] = pair.charges[static_cast<std::size_t>(n)] * block[n + 128 * e];
    pair.to_molecular_frame(w, h, x.data());
    assemble_rows(pattern, pair.first_point + n, h, g, x.data(), w, b, ldb, cart_norm_d);
  }
}

}  // namespace

void ORK2(const JobState& job, const PointSetPairIntegrals& pair, MatrixView m, ConstMatrixView b,
          Gradient& g) {
  const ShellTable& t = job.shell_table;
  // The pair numbers its atoms from 0, but the shell tables are read with atoms, blocks and
  // function starts counted from 1, hence the + 1 here and the - 1 on each ifstrt.
  const int ia = pair.derivative_atom + 1, ja = pair.basis_atom + 1;
  const int derivative_base = job.basis_indices.nast1(static_cast<std::size_t>(ia));
  const int basis_base = basis_function_offset(job, pair.derivative_atom);
  const double cart_norm_d = job.math_constants.cart_norm_d;
  if (pair.points <= 0) return;
  const bool rotated = static_cast<bool>(pair.to_molecular_frame);
  const int ldb = static_cast<int>(b.leading_dimension());
  std::vector<double> x(std::size_t{15} * 15);
  // Basis blocks are numbered 1 to nsbl and derivative blocks follow them up to nsbl1, so an atom
  // with equal counts adds nothing.
  for (int k = t.nsbl(static_cast<std::size_t>(ia)) + 1; k <= t.nsbl1(static_cast<std::size_t>(ia)); ++k) {
    const int w = shell_entry(t.nblkf, ia, k);
    const int source = shell_entry(t.mama, ia, k);
    const int ts = shell_entry(t.nblkf, ia, source);
    const int r0 = shell_entry(t.ifstrt, ia, k) - 1 - derivative_base;
    // A source of four functions holds s ahead of p. Widths 1 and 6 come from its p part, so their
    // density rows start one later: with ifstrt 8 and basis_base 0, at row 8, while width 3 starts
    // at row 7.
    const int q =
        shell_entry(t.ifstrt, ia, source) - 1 - basis_base + (ts == 4 && (w == 1 || w == 6) ? 1 : 0);
    for (int mb = 1; mb <= t.nsbl(static_cast<std::size_t>(ja)); ++mb) {
      const int column = pair.block_pair_column(k, mb);
      if (column < 0) continue;
      const int h = shell_entry(t.nblkf, ja, mb);
      const int c0 = shell_entry(t.ifstrt, ja, mb) - 1;
      const int size = w * h;
      if (static_cast<std::size_t>(size) > x.size()) x.resize(static_cast<std::size_t>(size));
      const double* block = pair.values + static_cast<std::ptrdiff_t>(column) * 128;
      const double* bq = &b(static_cast<std::size_t>(q), static_cast<std::size_t>(c0));

      if (pair.operator_terms) {
        DerivativePattern pattern{};
        if (!gassem_pattern(w, ts, pattern)) fatal(" bad block in ork2 ", ia, k, w, ts, pair.first_point + 1);
        if (rotated)
          operator_terms_by_point(pair, pattern, w, h, block, bq, ldb, cart_norm_d, x, g);
        else
          assemble_rows_by_point(pattern, pair.first_point, pair.points, h, g, block, w, 128,
                                 pair.charges.data(), bq, ldb, cart_norm_d);
      }

      // The basis-centre part: -sum_N V(N, .) q(N).
      SGEMV("t", pair.points, size, -1.0, block, 128, pair.charges.data(), 1, 0.0, x.data(), 1);
      // The frame change is linear, so the matrix term is summed over the points first and rotated
      // once. The beta of 0 in SGEMV discards whatever the gradient branch left in x.
      if (rotated) pair.to_molecular_frame(w, h, x.data());
      COPYIT2(w, h, x.data(), r0, c0, m);
    }
  }
}

}  // namespace torvex
