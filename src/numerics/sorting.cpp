/*
 * Computes sorting permutations, applies them to vectors and matrices, and fixes the signs of
 * matrix columns. The index sorts leave their keys in place and share two engines, a heap sort and
 * a selection sort. Their 0-based result serves as p in the four reorderings, which each hand a
 * swap of two items to one shared routine. The remaining functions stand alone.
 */
#include "numerics/sorting.hpp"

#include <cmath>
#include <string_view>
#include <utility>

#include "numerics/single_precision.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// The heap-sort index with 1-based positions as the package numbers them, so that equal keys end
// in the same order; `less(a, b)` compares the keys at positions a and b (1-based).
template <class Less>
std::vector<int> heap_index(int n, Less less) {
  std::vector<int> indx(n + 1);
  if (n < 1) return {};
  // A single item must return here: the loop would take r from 1 to 0 and miss its exit.
  if (n == 1) return {0};
  for (int j = 1; j <= n; ++j) indx[j] = j;
  int l = n / 2 + 1;
  int r = n;
  while (true) {
    int t;
    // While l > 1 the heap is being built; afterwards the root, the largest key, retires to place
    // r and the item from there is sifted in. Keys 3, 1, 2 give {1, 2, 0}.
    if (l > 1) {
      t = indx[--l];
    } else {
      t = indx[r];
      indx[r] = indx[1];
      if (--r == 1) {
        indx[1] = t;
        break;
      }
    }
    int i = l;
    int j = 2 * l;
    while (j <= r) {
      if (j < r && less(indx[j], indx[j + 1])) ++j;
      if (less(t, indx[j])) {
        indx[i] = indx[j];
        i = j;
        j *= 2;
      } else {
        j = r + 1;
      }
    }
    indx[i] = t;
  }
  std::vector<int> result(n);
  for (int k = 0; k < n; ++k) result[k] = indx[k + 1] - 1;
  return result;
}

// Selection sort: the smallest remaining key, the smaller position among equals; `same_group(i, j)`
// limits the candidates for position i.
template <class Key, class SameGroup>
std::vector<int> selection_index(std::span<const Key> key, SameGroup same_group) {
  const int n = static_cast<int>(key.size());
  std::vector<int> indx(n);
  for (int j = 0; j < n; ++j) indx[j] = j;
  for (int i = 0; i + 1 < n; ++i) {
    int b = i;
    Key v = key[indx[i]];
    for (int j = i + 1; j < n; ++j) {
      if (!same_group(i, j)) continue;
      const Key x = key[indx[j]];
      // Swaps scatter equal keys, so ties compare original positions, not places: keys 2, 2, 1
      // stand as {2, 1, 0} after the first swap, and this test then puts 0 before 1.
      if (x < v || (x == v && indx[j] < indx[b])) {
        b = j;
        v = x;
      }
    }
    if (b != i) std::swap(indx[i], indx[b]);
  }
  return indx;
}

// One body for all four reorderings: `exchange(a, b)` swaps items a and b.
template <class Exchange>
void reorder(int flag, std::span<const int> p, std::string_view message, Exchange exchange) {
  const int n = static_cast<int>(p.size());
  for (int k = 0; k < n; ++k)
    if (p[k] < 0 || p[k] >= n) fatal(message, k + 1, p[k] + 1);
  // where[i]: the current position of the item that was at i; at[s]: the original item now at s.
  std::vector<int> where(n), at(n);
  for (int k = 0; k < n; ++k) where[k] = at[k] = k;
  for (int g = 0; g < n; ++g) {
    // An earlier swap may have moved the wanted item, hence the lookup. With p = {2, 0, 1}, items
    // a b c become c b a, then c a b. p must name each index once.
    const int s = where[p[g]];
    if (s != g) {
      exchange(s, g);
      std::swap(at[s], at[g]);
      where[at[s]] = s;
      where[at[g]] = g;
    }
  }
  if (flag < 0)
    for (int k = 0; k < n / 2; ++k) exchange(k, n - 1 - k);
}

}  // namespace

std::vector<int> INDEXX(std::span<const double> key) {
  return heap_index(static_cast<int>(key.size()), [&](int a, int b) { return key[a - 1] < key[b - 1]; });
}

std::vector<int> INDEXI(std::span<const std::int32_t> key) {
  return heap_index(static_cast<int>(key.size()), [&](int a, int b) { return key[a - 1] < key[b - 1]; });
}

std::vector<int> INDEXI2(std::span<const std::int32_t> key1, std::span<const std::int32_t> key2) {
  return heap_index(static_cast<int>(key1.size()), [&](int a, int b) {
    return std::pair(key1[a - 1], key2[a - 1]) < std::pair(key1[b - 1], key2[b - 1]);
  });
}

std::vector<int> NINDEXX(std::span<const double> key) {
  return selection_index(key, [](int, int) { return true; });
}

std::vector<int> NINDEXI(std::span<const std::int32_t> key) {
  return selection_index(key, [](int, int) { return true; });
}

std::vector<int> MNINDEXX(std::span<const double> key, std::span<const std::int32_t> group) {
  // The group is looked up by place, not by item, which holds because swaps only join places of
  // equal group. Groups may interleave: keys 5, 0, 3 in groups 1, 2, 1 give {2, 1, 0}.
  return selection_index(key, [&](int i, int j) { return group[i] == group[j]; });
}

void SORTMATI(int flag, std::span<const int> p, MatrixView a) {
  reorder(flag, p, " bad index array in sortmati ", [&](int r, int s) {
    for (std::size_t j = 0; j < a.columns(); ++j) std::swap(a(r, j), a(s, j));
  });
}

void SORTMATJ(int flag, std::span<const int> p, MatrixView a) {
  reorder(flag, p, " bad index array in sortmatj ", [&](int r, int s) {
    for (std::size_t i = 0; i < a.rows(); ++i) std::swap(a(i, r), a(i, s));
  });
}

void SORTVEC(int flag, std::span<const int> p, std::span<double> v) {
  reorder(flag, p, " bad index array in sortvec ", [&](int r, int s) { std::swap(v[r], v[s]); });
}

void SORTIVEC(int flag, std::span<const int> p, std::span<std::int32_t> v) {
  reorder(flag, p, " bad index array in sortivec ", [&](int r, int s) { std::swap(v[r], v[s]); });
}

void SGNEVEC(MatrixView c) {
  constexpr long double step = widened(1.0e-10f);
  for (std::size_t j = 0; j < c.columns(); ++j) {
    std::size_t p = 0;
    long double b = std::fabs(c(0, j));
    for (std::size_t d = 0; d < c.rows(); ++d) {
      const long double x = std::fabs(c(d, j));
      // A later row must win by a margin: in {-0.5, 0.5} the second would have to exceed 0.5 (1 +
      // 2e-10), so the first decides and the column becomes {0.5, -0.5}.
      if (x > b * (1.0L + (d + 1) * step)) {
        p = d;
        b = x;
      }
    }
    if (c(p, j) < 0.0)
      for (double& x : c.column(j)) x = -x;
  }
}

void SGN2EVEC(MatrixView c) {
  constexpr double small = widened(1.0e-6f);
  for (std::size_t j = 0; j < c.columns(); ++j) {
    for (std::size_t d = 0; d < c.rows(); ++d) {
      if (c(d, j) > small) break;
      if (c(d, j) < -small) {
        for (double& x : c.column(j)) x = -x;
        // The scan must end after a flip: the elements below have changed sign too and could flip
        // the column back.
        break;
      }
    }
  }
}

double MAXVEC(std::span<const double> a) {
  if (a.empty()) fatal(" illegal call to maxvec n=0");
  double r = a[0];
  // The negated test differs from r < x for a NaN, which is taken and then replaced by the next
  // element.
  for (double x : a.subspan(1))
    if (!(r >= x)) r = x;
  return r;
}

double MINVEC(std::span<const double> a) {
  if (a.empty()) fatal(" illegal call to minvec n=0");
  double r = a[0];
  for (double x : a.subspan(1))
    if (r > x) r = x;
  return r;
}

double VECPROT(const std::array<double, 3>& a, const std::array<double, 3>& b,
               const std::array<double, 3>& c) {
  // Unit vectors along x, y, z give +1; exchanging two of them gives -1.
  return (b[1] * c[2] - b[2] * c[1]) * a[0] + (b[2] * c[0] - b[0] * c[2]) * a[1] +
         (b[0] * c[1] - b[1] * c[0]) * a[2];
}

}  // namespace torvex
