/*
 * Builds a closed-shell MP2 energy by brute force. The AO integrals of each shell quartet are
 * copied into one n^4 array, whose four indices are then carried to orbitals one after another,
 * and a last loop sums the pair energies. Arrays keep the first index fastest throughout, and
 * `dims` carries the current size of each axis from one transformation to the next.
 */
#include "support/mp2_reference.hpp"

#include <array>
#include <cstddef>

namespace torvex::reference {
namespace {

using Index = std::size_t;

// (pq|rs) over all functions, p fastest.
std::vector<double> all_integrals(const std::vector<TwoElectronShell>& shells, const BoysOrders& boys) {
  const Index n = static_cast<Index>(function_count(shells));
  // Offset of each shell's first function, the running sum of the sizes before it: shells of 1, 3
  // and 1 functions start at 0, 1 and 4.
  std::vector<Index> first;
  Index f = 0;
  for (const TwoElectronShell& shell : shells) {
    first.push_back(f);
    f += static_cast<Index>(shell.functions());
  }
  std::vector<double> values(n * n * n * n);
  for (Index a = 0; a < shells.size(); ++a)
    for (Index b = 0; b < shells.size(); ++b)
      for (Index c = 0; c < shells.size(); ++c)
        for (Index d = 0; d < shells.size(); ++d) {
          // Each ordered quartet is computed, with no use of permutational symmetry, so that each
          // element of `values` is written just once.
          const std::vector<double> block = quartet(shells[a], shells[b], shells[c], shells[d], boys);
          const Index na = static_cast<Index>(shells[a].functions()),
                      nb = static_cast<Index>(shells[b].functions());
          const Index nc = static_cast<Index>(shells[c].functions()),
                      nd = static_cast<Index>(shells[d].functions());
          for (Index l = 0; l < nd; ++l)
            for (Index k = 0; k < nc; ++k)
              for (Index j = 0; j < nb; ++j)
                for (Index i = 0; i < na; ++i)
                  values[(first[a] + i) + n * ((first[b] + j) + n * ((first[c] + k) + n * (first[d] + l)))] =
                      block[i + na * (j + nb * (k + nc * l))];
        }
  return values;
}

// One index of a four-index array T (first index fastest, sizes `dims`) carried to orbitals:
// T'(.., q, ..) = sum_p T(.., p, ..) C(p, first + q) over index `axis`, q < count.
std::vector<double> transform_index(const std::vector<double>& t, std::array<Index, 4>& dims,
                                    std::size_t axis, std::span<const double> orbitals, Index first,
                                    Index count) {
  // The axes before and after `axis` are lumped into single strides. For dims {5, 7, 7, 7} and
  // axis 1, left is 5 and right is 49.
  Index left = 1, right = 1;
  for (std::size_t k = 0; k < axis; ++k) left *= dims[k];
  for (std::size_t k = axis + 1; k < 4; ++k) right *= dims[k];
  const Index from = dims[axis];
  std::vector<double> result(left * count * right, 0.0);
  for (Index r = 0; r < right; ++r)
    for (Index q = 0; q < count; ++q)
      for (Index l = 0; l < left; ++l) {
        double sum = 0;
        for (Index p = 0; p < from; ++p)
          sum += t[l + left * (p + from * r)] * orbitals[p + from * (first + q)];
        result[l + left * (q + count * r)] = sum;
      }
  // The next call takes its strides from `dims`, so the new size must be recorded here.
  dims[axis] = count;
  return result;
}

}  // namespace

double canonical_mp2_energy(const std::vector<TwoElectronShell>& shells, std::span<const double> orbitals,
                            std::span<const double> energies, int occupied, const BoysOrders& boys) {
  // `occupied` must not exceed n, since v is unsigned and would wrap.
  const Index n = static_cast<Index>(function_count(shells)), o = static_cast<Index>(occupied), v = n - o;
  const std::vector<double> ao = all_integrals(shells, boys);
  // (i a|j b): each index carried to its orbitals in turn.
  std::array<Index, 4> dims{n, n, n, n};
  // With n = 7 and o = 5 the array shrinks from 2401 elements to 1715, 490, 350 and 100.
  std::vector<double> mo = transform_index(ao, dims, 0, orbitals, 0, o);
  mo = transform_index(mo, dims, 1, orbitals, o, v);
  mo = transform_index(mo, dims, 2, orbitals, 0, o);
  mo = transform_index(mo, dims, 3, orbitals, o, v);
  auto iajb = [&](Index i, Index a, Index j, Index b) { return mo[i + o * (a + v * (j + o * b))]; };
  double e2 = 0;
  for (Index b = 0; b < v; ++b)
    for (Index j = 0; j < o; ++j)
      for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
          const double denominator = energies[i] + energies[j] - energies[o + a] - energies[o + b];
          // The sum runs over ordered pairs, so (i a, j b) and (j b, i a) both count and no factor
          // 1/2 or 2 is needed.
          e2 += iajb(i, a, j, b) * (2 * iajb(i, a, j, b) - iajb(i, b, j, a)) / denominator;
        }
  return e2;
}

}  // namespace torvex::reference
