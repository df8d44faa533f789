/*
 * Converts vectors, matrices and function lists between the working basis and the true basis, and
 * builds the order that interleaves like blocks of an atom. The conversions share one map, in
 * which several working functions may stand for the same true function, so each routine has its
 * own rule for such duplicates: keep the last, keep the first, or sum. Factors are divided out on
 * the way to true coefficients and multiplied in on the way back, so they must be nonzero.
 */
#include "basis/true_basis.hpp"

#include <algorithm>
#include <cstdlib>

#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

namespace {

// The sign of the number is dropped and the 1-based value made 0-based; a stored 0 comes out as
// -1, which RTNDCN rejects.
int true_index(const TrueBasisMap& map, std::size_t i) {
  return std::abs(map.number[i]) - 1;
}

}  // namespace

// With numbers {1, -2, 2}, factors {1, 2, 3} and v = {3, 4, 6}, t becomes {3, 2, 0}: the second
// entry is written twice, and the third stays zero because no working function maps to it. t is
// cleared before v is read, so the two must not share storage.
void VECDCN(const TrueBasisMap& map, std::span<const double> v, std::span<double> t) {
  const std::size_t nbf = map.number.size();
  for (std::size_t i = 0; i < nbf; ++i) t[i] = 0.0;
  for (std::size_t i = 0; i < nbf; ++i) t[true_index(map, i)] = v[i] / map.factor[i];
}

void DCNVEC(const TrueBasisMap& map, std::span<const double> t, std::span<double> v) {
  for (std::size_t i = 0; i < map.number.size(); ++i) v[i] = t[true_index(map, i)] * map.factor[i];
}

namespace {

// Each column goes through two work arrays because the converters read and write at different
// positions and cannot run in place. Only the row index is converted; the columns of A keep their
// order and number.
template <class Convert>
void convert_columns(const TrueBasisMap& map, MatrixView A, Convert convert) {
  const std::int64_t nbf = static_cast<std::int64_t>(map.number.size());
  WorkArray<double> column("condcn1 ", nbf);
  WorkArray<double> converted("condcn2 ", nbf);
  for (std::size_t j = 0; j < A.columns(); ++j) {
    const auto a = A.column(j);
    for (std::int64_t i = 0; i < nbf; ++i) column[i] = a[i];
    convert(map, column.span(), converted.span());
    for (std::int64_t i = 0; i < nbf; ++i) a[i] = converted[i];
  }
}

}  // namespace

void MATDCN(const TrueBasisMap& map, MatrixView A) {
  convert_columns(map, A, VECDCN);
}
void DCNMAT(const TrueBasisMap& map, MatrixView A) {
  convert_columns(map, A, DCNVEC);
}

void IVECDCN(const TrueBasisMap& map, std::span<std::int32_t> ivec, std::span<std::int32_t> itmp) {
  const std::size_t nbf = map.number.size();
  out().list(" Ifbtru ");
  out().format("(16I5)", map.number);
  out().list(" ivecin ");
  out().format("(16I5)", ivec.first(nbf));
  for (std::size_t g = 0; g < nbf; ++g) itmp[g] = 0;
  // Entries of ivec index the map directly, so all nbf of them must lie in 1..nbf.
  for (std::size_t g = 0; g < nbf; ++g) {
    const int ips = ivec[g];
    const int ipstru = std::abs(map.number[ips - 1]);
    itmp[g] = ipstru;
    out().list(" ig,ips,ipstru ", static_cast<int>(g + 1), ips, ipstru);
  }
  out().list(" itmp ");
  out().format("(16I5)", itmp.first(nbf));
  // True numbers start at 1, so the initial 0 lets the first entry through. Only neighbours are
  // compared: {1, 2, 2, 1} becomes {1, 2, 1}. Entries of ivec past the kept ones hold their old
  // values.
  std::size_t kept = 0;
  std::int32_t last = 0;
  for (std::size_t k = 0; k < nbf; ++k) {
    if (itmp[k] != last) {
      ivec[kept++] = itmp[k];
      last = itmp[k];
    }
  }
  out().list(" ivecout ");
  out().format("(16I5)", ivec.first(std::min<std::size_t>(static_cast<std::size_t>(map.true_count), nbf)));
}

std::vector<std::int32_t> PSBFSRT(std::span<const std::vector<int>> block_types) {
  std::vector<std::int32_t> idx;
  int offset = 0;
  for (std::size_t a = 0; a < block_types.size(); ++a) {
    const std::vector<int>& types = block_types[a];
    const int atom_start = offset;
    // Groups: consecutive blocks of the type of the group's first block; an sp block (4) stands alone.
    for (std::size_t b = 0; b < types.size();) {
      std::size_t n = 1;
      if (types[b] != 4)
        while (b + n < types.size() && types[b + n] == types[b]) ++n;
      const int c = types[b];
      idx.resize(offset + n * c);
      // Two p blocks at offset 0 (n = 2, c = 3) give 1, 4, 2, 5, 3, 6: both x functions, then both
      // y, then both z. The offset runs on across atoms, so the numbers are global.
      for (std::size_t j = 1; j <= n; ++j)
        for (int k = 1; k <= c; ++k)
          idx[offset + j + (k - 1) * n - 1] = offset + static_cast<int>(j - 1) * c + k;
      offset += static_cast<int>(n) * c;
      b += n;
    }
    out().list(" PSBF : ia ", static_cast<int>(a + 1));
    out().format("(16I5)", std::span<const std::int32_t>(idx).subspan(atom_start, offset - atom_start));
  }
  return idx;
}

void RTNDCN(const TrueBasisMap& map, ConstMatrixView A, MatrixView T, int mode,
            std::span<std::int32_t> members, std::span<std::int32_t> counts) {
  const int n = static_cast<int>(A.rows());
  const int m = static_cast<int>(T.rows());
  IFILL(counts, 0, n - 1, 0);
  IFILL(members, 0, 3 * n - 1, 0);
  for (int j = 0; j < m; ++j) RFILL(T.column(j), 0, m - 1, 0.0);
  // members(t, c): the c-th working function of true function t, column-major n x 3.
  auto member = [&](int t, int c) -> std::int32_t& { return members[t + n * c]; };
  for (int i = 0; i < n; ++i) {
    const int t = true_index(map, i);
    // Checked before the member is stored, as a fourth one would fall outside the n x 3 table.
    if (t < 0 || t >= n || counts[t] == 3)
      fatal(" rtndcn: working function ", i + 1, " cannot join true function ", t + 1);
    member(t, counts[t]++) = i;
  }
  const auto f = map.factor;
  for (int k = 0; k < m; ++k) {
    // Only j <= k is evaluated and then mirrored, which takes A to be symmetric.
    for (int j = 0; j <= k; ++j) {
      double value = 0.0;
      if (mode <= 0) {
        if (counts[k] == 0 || counts[j] == 0) continue;  // a true function no working one stands for
        const int i = member(k, 0), ip = member(j, 0);
        value = A(i, ip) / (f[i] * f[ip]);
      } else {
        // Operator-like values gather a contribution from each pair of members. If k has two
        // members with factors 1 and 2, and j has one with factor 1, the result is A(i1, i') + 2
        // A(i2, i').
        for (int c = 0; c < counts[k]; ++c)
          for (int cp = 0; cp < counts[j]; ++cp) {
            const int i = member(k, c), ip = member(j, cp);
            value += f[i] * A(i, ip) * f[ip];
          }
      }
      T(j, k) = value;
      T(k, j) = value;
    }
  }
}

// Sizes the work arrays from the rows of A: three member slots and one counter per working
// function.
void ZRTNDCN(const TrueBasisMap& map, ConstMatrixView A, MatrixView T, int mode) {
  const std::int64_t n = static_cast<std::int64_t>(A.rows());
  WorkArray<std::int32_t> members("rtndcn:1", 3 * n);
  WorkArray<std::int32_t> counts("rtndcn:2", n);
  RTNDCN(map, A, T, mode, members.span(), counts.span());
}

// Callers pass n - 1 as the upper end, so an empty array leads to no iteration.
void IFILL(std::span<std::int32_t> a, int i1, int i2, std::int32_t value) {
  for (int i = i1; i <= i2; ++i) a[i] = value;
}

void RFILL(std::span<double> a, int i1, int i2, double value) {
  for (int i = i1; i <= i2; ++i) a[i] = value;
}

}  // namespace torvex
