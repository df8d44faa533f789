#include "support/mp2_reference.hpp"

#include <cstddef>

namespace torvex::reference {
namespace {

using Index = std::size_t;

// (pq|rs) over all functions, p fastest.
std::vector<double> all_integrals(const std::vector<TwoElectronShell>& shells, const BoysOrders& boys) {
  const Index n = static_cast<Index>(function_count(shells));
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

}  // namespace

double canonical_mp2_energy(const std::vector<TwoElectronShell>& shells, std::span<const double> orbitals,
                            std::span<const double> energies, int occupied, const BoysOrders& boys) {
  const Index n = static_cast<Index>(function_count(shells)), o = static_cast<Index>(occupied), v = n - o;
  const std::vector<double> ao = all_integrals(shells, boys);
  auto c = [&](Index mu, Index p) { return orbitals[mu + n * p]; };
  // (i nu|la si), then (i a|la si), then (i a|j si), then (i a|j b): each sum written out.
  std::vector<double> first(o * n * n * n, 0.0);
  for (Index s = 0; s < n; ++s)
    for (Index r = 0; r < n; ++r)
      for (Index q = 0; q < n; ++q)
        for (Index i = 0; i < o; ++i) {
          double sum = 0;
          for (Index mu = 0; mu < n; ++mu) sum += c(mu, i) * ao[mu + n * (q + n * (r + n * s))];
          first[i + o * (q + n * (r + n * s))] = sum;
        }
  std::vector<double> second(o * v * n * n, 0.0);
  for (Index s = 0; s < n; ++s)
    for (Index r = 0; r < n; ++r)
      for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
          double sum = 0;
          for (Index nu = 0; nu < n; ++nu) sum += c(nu, o + a) * first[i + o * (nu + n * (r + n * s))];
          second[i + o * (a + v * (r + n * s))] = sum;
        }
  std::vector<double> third(o * v * o * n, 0.0);
  for (Index s = 0; s < n; ++s)
    for (Index j = 0; j < o; ++j)
      for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
          double sum = 0;
          for (Index la = 0; la < n; ++la) sum += c(la, j) * second[i + o * (a + v * (la + n * s))];
          third[i + o * (a + v * (j + o * s))] = sum;
        }
  std::vector<double> mo(o * v * o * v, 0.0);
  for (Index b = 0; b < v; ++b)
    for (Index j = 0; j < o; ++j)
      for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
          double sum = 0;
          for (Index si = 0; si < n; ++si) sum += c(si, o + b) * third[i + o * (a + v * (j + o * si))];
          mo[i + o * (a + v * (j + o * b))] = sum;
        }
  auto iajb = [&](Index i, Index a, Index j, Index b) { return mo[i + o * (a + v * (j + o * b))]; };
  double e2 = 0;
  for (Index b = 0; b < v; ++b)
    for (Index j = 0; j < o; ++j)
      for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
          const double denominator = energies[i] + energies[j] - energies[o + a] - energies[o + b];
          e2 += iajb(i, a, j, b) * (2 * iajb(i, a, j, b) - iajb(i, b, j, a)) / denominator;
        }
  return e2;
}

}  // namespace torvex::reference
