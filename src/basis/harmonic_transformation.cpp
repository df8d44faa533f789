/*
 * Replaces the Cartesian components of a shell, held as rows or columns of a matrix, by its output
 * functions, and moves the index lists that run parallel to them. The target position is passed by
 * reference and left just past the last function written, so successive shells pack without gaps.
 * output_functions sets that advance for matrices and lists alike, which keeps them in step when
 * given the same codes.
 */
#include "basis/harmonic_transformation.hpp"

#include <cstdlib>
#include <vector>

#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int max_terms = 15;
constexpr std::size_t work_limit = 5000;  // length of the lines the two transforms may treat

// One body for columns (TMSTAR) and rows (MSTAR): element(line, position) reaches A(position, line)
// for columns and A(line, position) for rows, `line` being the transformed index.
template <bool Rows>
void transform(MatrixView A, int i1, int i2, int j, int& k, int code, const HarmonicTerms& tables) {
  const std::size_t extent = Rows ? A.columns() : A.leading_dimension();
  // Tested before code 99 returns, so an oversized matrix ends the run even when nothing would be
  // transformed.
  if (extent > work_limit) {
    GIVEUP();
    out().list(Rows ? " Time to redimension temp in mstar" : " Time to redimension temp in tmstar");
    out().list(" Need to have temp() dimension > ", static_cast<int>(extent));
    SPLAT();
  }
  if (code == 99) return;
  auto element = [&](int line, int position) -> double& {
    return Rows ? A(line, position) : A(position, line);
  };
  const int nout = output_functions(code, tables);
  // Copied upwards without a buffer, so k must not lie inside the source block above j: with j =
  // 4, k = 5 and three functions, row 5 would be overwritten before it is read.
  if (std::abs(code) <= 2) {
    for (int m = 0; m < nout; ++m, ++k)
      for (int r = i1; r <= i2; ++r) element(k, r) = element(j + m, r);
    return;
  }
  const int L = std::abs(code);
  const int offset = tables.component_offset[L - 1];
  const int width = i2 - i1 + 1;
  std::vector<double> work(static_cast<std::size_t>(nout) * width);
  for (int m = 0; m < nout; ++m) {
    const int p = offset + m;
    for (int t = 0; t < tables.term_counts[p]; ++t) {
      const double c = tables.coefficients[t + max_terms * p];
      // Component numbers in the table are 1-based, hence the - 1.
      const int input = j + tables.components[t + max_terms * p] - 1;
      for (int r = i1; r <= i2; ++r) {
        double& w = work[m + static_cast<std::size_t>(nout) * (r - i1)];
        w = t == 0 ? c * element(input, r) : w + c * element(input, r);
      }
    }
  }
  // Written only after the last read of the input, because k may overlap the source components.
  for (int m = 0; m < nout; ++m, ++k)
    for (int r = i1; r <= i2; ++r) element(k, r) = work[m + static_cast<std::size_t>(nout) * (r - i1)];
}

}  // namespace

int output_functions(int code, const HarmonicTerms& tables) {
  // Must precede the code >= 3 test, which would otherwise look up entry 98 of component_count.
  if (code == 99) return 0;
  if (code >= -1 && code <= 1) return 1;
  if (code == 2 || code == -2) return 3;
  if (code >= 3) return tables.component_count[code - 1];
  // Code -4, for instance, gives 7.
  return 2 * -code - 1;
}

void TMSTAR(MatrixView A, int i1, int i2, int j, int& k, int code, const HarmonicTerms& tables) {
  transform<false>(A, i1, i2, j, k, code, tables);
}

void MSTAR(MatrixView A, int i1, int i2, int j, int& k, int code, const HarmonicTerms& tables) {
  transform<true>(A, i1, i2, j, k, code, tables);
}

void IISTAR(std::span<std::int32_t> ia, std::span<std::int32_t> ib, int from, int& to, int code,
            const HarmonicTerms& tables) {
  const int nout = output_functions(code, tables);
  for (int m = 0; m < nout; ++m) {
    ia[to + m] = ia[from + m];
    ib[to + m] = ib[from + m];
  }
  to += nout;
}

void NSTAR(std::span<std::int32_t> ia, int from, int& to, int code, const HarmonicTerms& tables) {
  const int nout = output_functions(code, tables);
  for (int m = 0; m < nout; ++m) ia[to + m] = ia[from + m];
  to += nout;
}

}  // namespace torvex
