/*
 * Builds the index arrays that tie primitives to contracted shells and functions, and derives
 * per-primitive and per-block numbers from them. SETJCONT marks the start of a contraction group
 * with a positive entry and its other members with negative ones, and SETNFSH needs only that sign
 * to number the functions. SMALLE and ZEROSPC share a second convention, where a negative label
 * means the function takes no part. Only NSTWO writes to the job state; the others return their
 * result or fill the array they are handed.
 */
#include "basis/basis_bookkeeping.hpp"

#include <cmath>
#include <cstdlib>

#include "records/format_item.hpp"

#include "runtime/fatal.hpp"

namespace torvex {

CrudeEstimates crude_estimates(const ShellSetView& set) {
  CrudeEstimates estimates;
  for (std::size_t i = 0; i < set.block_counts.size(); ++i) {
    for (int b = 0; b < set.block_counts[i]; ++b) {
      // The start value is also a ceiling: a block whose exponents all exceed 1e6 still reports
      // 1e6.
      double m = 1.0e6;
      for (int p = set.first_primitive(i, b); p <= set.last_primitive(i, b); ++p)
        if (m > set.exponents(p - 1, i)) m = set.exponents(p - 1, i);
      estimates(static_cast<int>(i), b) = m;
    }
  }
  return estimates;
}

namespace {

// Counts blocks with nsbl1 rather than nsbl, so the derivative-set blocks that follow the basis
// blocks are covered too. The views point into the job's tables and hold only while the job lives.
ShellSetView basis_shell_set(const JobState& job) {
  const ShellTable& t = job.shell_table;
  const auto natoms = static_cast<std::size_t>(job.sizes.natoms);
  return {std::span<const std::int32_t>(t.nsbl1.values.data(), natoms),
          {t.icstr2.values.data(), natoms, 36, 200},
          {t.icend2.values.data(), natoms, 36, 200},
          {job.contraction_tables.z.values.data(), 150, natoms, 150}};
}

}  // namespace

CrudeEstimates CRUDEST(const JobState& job) {
  return crude_estimates(basis_shell_set(job));
}

CrudeEstimatePair CRUDEST2ND(const JobState& job, const ShellSetView& second_set) {
  return {CRUDEST(job), crude_estimates(second_set)};
}

std::vector<std::int32_t> SETJCONT(int n, std::span<const std::int32_t> sizes) {
  std::vector<std::int32_t> jcont(n, 0);
  int p = 0;
  for (std::int32_t size : sizes) {
    // Checked before anything is written, so a group can never run past the n entries. Sizes {3,
    // 1} with n = 5 give 3, -1, -1, 1, 0.
    if (size < 1 || p + size > n) fatal(" setjcont: contraction groups do not fit the list of ", n);
    jcont[p] = size;
    for (int k = 1; k < size; ++k) jcont[p + k] = -(p + 1);
    p += size;
  }
  return jcont;
}

FunctionOffsets SETNFSH(std::span<const std::int32_t> nblocks, BasicMatrixView<const std::int32_t> types,
                        BasicMatrixView<const std::int32_t> jcont,
                        std::span<const std::int32_t> component_count) {
  const std::size_t ld = types.rows();
  FunctionOffsets result{std::vector<std::int32_t>(ld * nblocks.size(), 0), 0};
  for (std::size_t i = 0; i < nblocks.size(); ++i) {
    for (int k = 0; k < nblocks[i]; ++k) {
      std::int32_t& nfsh = result.nfsh[k + ld * i];
      // A positive entry opens a shell and advances the running count; the others copy the offset
      // of the primitive before them, so a group must be contiguous. Entries 3, -1, -1, 1 with
      // three p primitives and one s give offsets 0, 0, 0, 3 and four functions.
      if (jcont(k, i) > 0) {
        nfsh = result.nfun;
        result.nfun += component_count[types(k, i) - 1];
      } else if (k == 0) {
        fatal(" Fatal error : ns = 1 in setting nfsh()");
      } else {
        nfsh = result.nfsh[k - 1 + ld * i];
      }
    }
  }
  return result;
}

void SETRCOEF(std::span<const std::int32_t> nblocks, BasicMatrixView<const std::int32_t> types,
              ConstMatrixView alpha, ConstMatrixView coef, MatrixView rcoef, double c,
              std::span<const double> t) {
  for (std::size_t i = 0; i < nblocks.size(); ++i)
    for (int k = 0; k < nblocks[i]; ++k) {
      const int type = types(k, i);
      const double l = type - 1;
      // For an s primitive with c = pi^(3/2) and t[0] = 1 this reduces to coef (2 alpha /
      // pi)^(3/4).
      rcoef(k, i) = coef(k, i) * std::pow(2.0, l + 0.75) * std::pow(alpha(k, i), l / 2 + 0.75) /
                    std::sqrt(c * t[type - 1]);
    }
}

void NSTWO(JobState& job, int flag) {
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto s = static_cast<std::size_t>(a);
    job.shell_table.nsbl2(s) = flag == 1 ? 0 : job.shell_table.nsbl(s);
  }
}

std::vector<std::int32_t> SMALLE(double threshold, std::span<const std::int32_t> labels,
                                 std::span<const double> e, int print_level) {
  const bool print = print_level >= 2;
  // The pairs (label, eigenvalue) five a line, by reversion of (5(I4,F11.6)).
  const auto print_pairs = [&](std::span<const std::int32_t> numbers) {
    std::vector<FormatItem> items;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      items.emplace_back(static_cast<int>(numbers[i]));
      items.emplace_back(e[i]);
    }
    out().write_formatted("(5(I4,F11.6))", items);
  };
  if (print) {
    out().list(" Small Eigenvalue ", threshold);
    print_pairs(labels);
  }
  std::vector<std::int32_t> keep(labels.begin(), labels.end());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Labels that are already negative are passed over, so they keep their value and raise no
    // warning.
    if (labels[i] >= 0 && std::fabs(e[i]) < threshold) {
      keep[i] = -1;
      if (print) {
        out().list(" Warning: small eigenvalue of S, number ", static_cast<int>(i + 1));
        out().list(" has value ", e[i], " which is < ", threshold);
        out().list(" The corresponding eigenvector is not used");
      }
    }
  }
  if (print) print_pairs(keep);
  return keep;
}

void ZEROSP(std::span<double> a) {
  for (double& x : a) x = 0.0;
}

// The sign tests matter beside the comparison: two functions both labelled -1 would otherwise
// count as equal and stay coupled. Labels {1, 1, 2, -1} keep only element (1, 0) and its mirror
// off the diagonal.
void ZEROSPC(MatrixView a, std::span<const std::int32_t> labels) {
  const std::size_t n = labels.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (labels[i] != labels[j] || labels[i] < 0 || labels[j] < 0) a(i, j) = a(j, i) = 0.0;
}

}  // namespace torvex
