#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// The map from the working basis to the true basis (the one the user asked for): working function
/// i stands for true function |number[i]| (1-based; the sign is not used here) scaled by factor[i],
/// so that a true coefficient times factor[i] is the coefficient of working function i.
struct TrueBasisMap {
  std::span<const std::int32_t> number;  // ifbtru
  std::span<const double> factor;        // dcn_factor
  int true_count = 0;                    // nfbtru
};

/// Working -> true: t = 0, then t(|number[i]|) = v[i] / factor[i] for i in increasing order (the
/// last of several working functions of one true function stands). t has room for nbf values.
void VECDCN(const TrueBasisMap& map, std::span<const double> v, std::span<double> t);
/// True -> working: v[i] = t(|number[i]|) * factor[i].
void DCNVEC(const TrueBasisMap& map, std::span<const double> t, std::span<double> v);
/// VECDCN and DCNVEC on every column of A (nbf rows used) in place.
void MATDCN(const TrueBasisMap& map, MatrixView A);
void DCNMAT(const TrueBasisMap& map, MatrixView A);

/// Maps a list of nbf working-function numbers (1-based) to true-function numbers and drops
/// consecutive repeats, in place; prints every step. itmp receives the mapped list before compaction.
void IVECDCN(const TrueBasisMap& map, std::span<std::int32_t> ivec, std::span<std::int32_t> itmp);

/// The reordering of every atom's functions that interleaves consecutive blocks of one type
/// component by component (an sp block always stands alone). block_types[a] lists the component
/// counts of atom a's blocks; the result holds, at each new position, the 1-based number of the
/// function in block-by-block order. Prints " PSBF : ia " and the atom's slice for every atom.
std::vector<std::int32_t> PSBFSRT(std::span<const std::vector<int>> block_types);

/// The n x n working-basis matrix A as the m x m true-basis matrix T (full, symmetric). mode <= 0
/// (density-like): T(j, k) = A(i, i') / (f(i) f(i')) with i, i' the first working functions of k and
/// j; mode > 0 (operator-like): T(j, k) = sum over the members i of k and i' of j of f(i) A(i, i') f(i').
/// members (3n) and counts (n) are integer work arrays; a true function may have at most three
/// working functions (a fourth is fatal).
void RTNDCN(const TrueBasisMap& map, ConstMatrixView A, MatrixView T, int mode,
            std::span<std::int32_t> members, std::span<std::int32_t> counts);
/// RTNDCN with its work arrays from the memory manager.
void ZRTNDCN(const TrueBasisMap& map, ConstMatrixView A, MatrixView T, int mode);

/// a[i1..i2] = value (0-based, inclusive; nothing when i2 < i1).
void IFILL(std::span<std::int32_t> a, int i1, int i2, std::int32_t value);
void RFILL(std::span<double> a, int i1, int i2, double value);

}  // namespace torvex
