/*
 * Reduces a square matrix over basis functions to one number per pair of shells. Two span builders
 * turn the job's tables into lists of first function and count per atom, a walker visits every
 * ordered shell pair of such a list, and a block scan finds the maximum for that pair. The results
 * go into a ShellPairMaxima, which QRSDMX folds into one scalar. A table filled under one
 * description has to be read under the same one, since shell i of an atom can cover different
 * functions in the other.
 */
#include "pseudospectral/scf_side/shell_pair_maxima.hpp"

#include <algorithm>
#include <cmath>

namespace torvex {

int ShellSpans::largest_shell_count() const {
  std::size_t most = 0;
  for (const std::vector<Shell>& shells : atoms) most = std::max(most, shells.size());
  return static_cast<int>(most);
}

ShellSpans shell_table_spans(const JobState& job) {
  ShellSpans spans;
  const ShellTable& t = job.shell_table;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    std::vector<ShellSpans::Shell>& shells = spans.atoms.emplace_back();
    // The table's first function is 1-based and the span's is 0-based: ifstrt 4 with nblkf 3
    // becomes {3, 3}, functions 3, 4 and 5.
    for (int s = 1; s <= t.nsbl(to_size(a)); ++s)
      shells.push_back({t.ifstrt(to_size(a), to_size(s)) - 1, t.nblkf(to_size(a), to_size(s))});
  }
  return spans;
}

ShellSpans basis_block_spans(const JobState& job) {
  ShellSpans spans;
  const BasisBlockTable& t = job.basis_block_table;
  // Runs on across atoms and is not reset: shells of 1 and 3 functions on the first atom and 1 on
  // the second start at 0, 1 and 4.
  int first = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    std::vector<ShellSpans::Shell>& shells = spans.atoms.emplace_back();
    for (int s = 1; s <= t.ncblk(to_size(a)); ++s) {
      const int n = job.shell_size_tables.component_count(to_size(t.block_l1(to_size(a), to_size(s))));
      shells.push_back({first, n});
      first += n;
    }
  }
  return spans;
}

ShellPairMaxima ShellPairMaxima::for_job(const JobState& job) {
  // The floor of 1 keeps the shell dimension nonzero even when neither description has a shell.
  return {job.sizes.natoms, std::max({shell_table_spans(job).largest_shell_count(),
                                      basis_block_spans(job).largest_shell_count(), 1})};
}

namespace {

/// Calls `visit(a, i, b, j, rows, columns)` for every shell pair of the description.
template <class Visit>
void each_shell_pair(const ShellSpans& spans, Visit&& visit) {
  for (std::size_t a = 0; a < spans.atoms.size(); ++a)
    for (std::size_t i = 0; i < spans.atoms[a].size(); ++i)
      for (std::size_t b = 0; b < spans.atoms.size(); ++b)
        for (std::size_t j = 0; j < spans.atoms[b].size(); ++j)
          visit(static_cast<int>(a), static_cast<int>(i), static_cast<int>(b), static_cast<int>(j),
                spans.atoms[a][i], spans.atoms[b][j]);
}

/// The largest of f(M(mu, nu)) over the block, starting from `start`.
template <class F>
double block_maximum(ConstMatrixView M, ShellSpans::Shell rows, ShellSpans::Shell columns, double start,
                     F f) {
  // An empty block, or one where f gives no value above `start`, returns `start` itself. With 0.0
  // that keeps the square roots in ABABQR defined for negative elements.
  double most = start;
  for (int nu = columns.first; nu < columns.first + columns.functions; ++nu)
    for (int mu = rows.first; mu < rows.first + rows.functions; ++mu)
      most = std::max(most, f(M(to_size(mu), to_size(nu))));
  return most;
}

}  // namespace

void DBLCMAX(const JobState& job, AteiMode mode, ConstMatrixView M, ShellPairMaxima& X) {
  const auto magnitude = [](double v) { return std::abs(v); };
  if (mode == AteiMode::energy) {
    each_shell_pair(shell_table_spans(job), [&](int a, int i, int b, int j, auto rows, auto columns) {
      X(a, i, b, j) = block_maximum(M, rows, columns, 0.0, magnitude);
    });
    return;
  }
  each_shell_pair(basis_block_spans(job), [&](int a, int i, int b, int j, auto rows, auto columns) {
    // Reads the old value, so X must hold zeros before the first call of a series, as a newly
    // built table does. A stored 0.3 and a block maximum of 2.0 leave 0.5.
    X(a, i, b, j) = std::max(X(a, i, b, j), 0.25 * block_maximum(M, rows, columns, 0.0, magnitude));
  });
}

void ABABQR(const JobState& job, ConstMatrixView M1, ConstMatrixView M2, ShellPairMaxima& X1,
            ShellPairMaxima& X2) {
  const auto as_is = [](double v) { return v; };
  each_shell_pair(basis_block_spans(job), [&](int a, int i, int b, int j, auto rows, auto columns) {
    const double direct = block_maximum(M2, rows, columns, 0.0, as_is);
    double transposed = 0.0;
    // Scans the mirrored block with the indices swapped, which block_maximum cannot do, so M2 need
    // not be symmetric. Maxima of 4 and 9 give X2 = 2 + 3 = 5.
    for (int nu = columns.first; nu < columns.first + columns.functions; ++nu)
      for (int mu = rows.first; mu < rows.first + rows.functions; ++mu)
        transposed = std::max(transposed, M2(to_size(nu), to_size(mu)));
    X1(a, i, b, j) = std::sqrt(block_maximum(M1, rows, columns, 0.0, as_is));
    X2(a, i, b, j) = std::sqrt(direct) + std::sqrt(transposed);
  });
}

double QRSDMX(const JobState& job, const ShellPairMaxima& X, bool block_description) {
  const ShellSpans spans = block_description ? basis_block_spans(job) : shell_table_spans(job);
  double most = 0.0;
  // Visits just the shells that exist in the chosen description; the padding entries of atoms with
  // fewer shells are not read.
  each_shell_pair(spans,
                  [&](int a, int i, int b, int j, auto, auto) { most = std::max(most, X(a, i, b, j)); });
  return most;
}

}  // namespace torvex
