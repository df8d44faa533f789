#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

// Index sorts return a 0-based permutation p with key[p[0]] <= key[p[1]] <= ...; the keys stay.
// The heap sorts order equal keys as the heap leaves them; the selection sorts (N...) put the
// smaller position first.

std::vector<int> INDEXX(std::span<const double> key);
std::vector<int> INDEXI(std::span<const std::int32_t> key);
/// Pairs (key1, key2) compared lexicographically.
std::vector<int> INDEXI2(std::span<const std::int32_t> key1, std::span<const std::int32_t> key2);
std::vector<int> NINDEXX(std::span<const double> key);
std::vector<int> NINDEXI(std::span<const std::int32_t> key);
/// Sorts only among the positions of equal group value; no item leaves the positions of its group.
std::vector<int> MNINDEXX(std::span<const double> key, std::span<const std::int32_t> group);

// Reordering by a permutation p, a gather: item k afterwards is the item that was at p[k]. A
// negative flag reverses the items afterwards. An entry outside 0..n-1 is fatal before anything
// moves (" bad index array in sortmati " and the 1-based k and p(k)).

/// Rows 0..p.size()-1 of a, over all its columns.
void SORTMATI(int flag, std::span<const int> p, MatrixView a);
/// Columns 0..p.size()-1 of a, over all its rows.
void SORTMATJ(int flag, std::span<const int> p, MatrixView a);
void SORTVEC(int flag, std::span<const int> p, std::span<double> v);
void SORTIVEC(int flag, std::span<const int> p, std::span<std::int32_t> v);

/// Makes the element of largest magnitude of each column positive; among elements within a relative
/// d * 1e-10 of each other (d the row number from 1) the earlier row decides.
void SGNEVEC(MatrixView c);
/// Makes the first element of magnitude above 1e-6 of each column positive.
void SGN2EVEC(MatrixView c);

/// The largest and smallest element; an empty vector is fatal (" illegal call to maxvec n=0").
double MAXVEC(std::span<const double> a);
double MINVEC(std::span<const double> a);

/// a . (b x c), the determinant of the rows a, b, c.
double VECPROT(const std::array<double, 3>& a, const std::array<double, 3>& b,
               const std::array<double, 3>& c);

/// An order of 0-based positions counted from 1, as the printed tables show it.
inline std::vector<std::int32_t> one_based(std::span<const int> order) {
  std::vector<std::int32_t> shown;
  shown.reserve(order.size());
  for (const int k : order) shown.push_back(k + 1);
  return shown;
}

}  // namespace torvex
