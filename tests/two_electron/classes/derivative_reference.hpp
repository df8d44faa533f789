#pragma once

// The reference of the derivative tests: 1/2 d/dR of the Coulomb and exchange sums of two matrices
// over the quartets of a centre pattern, from the plain derivative integrals; and a consumers'
// context for one derivative call (reference density X, request matrices Y).

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "two_electron/classes/class_fixture.hpp"

namespace torvex::testing {

/// Whether a quartet of shells on atoms (a b | c d) counts.
using QuartetPattern = std::function<bool(int, int, int, int)>;

/// Element 3 atom + x of 1/2 d/dR sum (ij|kl) X_ij Y_kl (Coulomb, [0]) and of 1/2 d/dR sum (ij|kl)
/// X_ik Y_jl (exchange, [1]) over the quartets of the pattern.
inline std::array<std::vector<double>, 2> restricted_gradient(
    const std::vector<reference::TwoElectronShell>& shells, const std::vector<double>& X,
    const std::vector<double>& Y, const QuartetPattern& take, int atoms) {
  const int n = reference::function_count(shells);
  std::vector<int> first;
  for (int f = 0; const auto& s : shells) {
    first.push_back(f);
    f += s.functions();
  }
  std::array<std::vector<double>, 2> g{std::vector<double>(static_cast<std::size_t>(3 * atoms), 0.0),
                                       std::vector<double>(static_cast<std::size_t>(3 * atoms), 0.0)};
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(i + n * j); };
  for (std::size_t a = 0; a < shells.size(); ++a)
    for (std::size_t b = 0; b < shells.size(); ++b)
      for (std::size_t c = 0; c < shells.size(); ++c)
        for (std::size_t d = 0; d < shells.size(); ++d) {
          const std::array<std::size_t, 4> s{a, b, c, d};
          if (!take(shells[a].atom, shells[b].atom, shells[c].atom, shells[d].atom)) continue;
          const auto deriv = reference::quartet_derivatives(shells[a], shells[b], shells[c], shells[d],
                                                            reference::table_boys(table_boys()));
          const int na = shells[a].functions(), nb = shells[b].functions(), nc = shells[c].functions();
          for (int l = 0; l < shells[d].functions(); ++l)
            for (int k = 0; k < nc; ++k)
              for (int j = 0; j < nb; ++j)
                for (int i = 0; i < na; ++i) {
                  const auto e = static_cast<std::size_t>(i + na * (j + nb * (k + nc * l)));
                  const int I = first[a] + i, J = first[b] + j, K = first[c] + k, L = first[d] + l;
                  const double coulomb = 0.5 * X[at(I, J)] * Y[at(K, L)];
                  const double exchange = 0.5 * X[at(I, K)] * Y[at(J, L)];
                  for (std::size_t sh = 0; sh < 4; ++sh)
                    for (std::size_t x = 0; x < 3; ++x) {
                      const auto row = static_cast<std::size_t>(3 * shells[s[sh]].atom) + x;
                      g[0][row] += coulomb * deriv[3 * sh + x][e];
                      g[1][row] += exchange * deriv[3 * sh + x][e];
                    }
                }
        }
  return g;
}

/// The consumers' context of one derivative call: reference density X, both requests' matrices Y.
struct DerivativeCall {
  ClassAssembly assembly;
  DerivativeCall(const ClassMolecule& m, const std::vector<double>& X, const std::vector<double>& Y,
                 JkLevels levels)
      : assembly(m, X, levels) {
    const auto n = static_cast<std::size_t>(assembly.nbf), mm = static_cast<std::size_t>(assembly.block);
    const std::size_t slab = assembly.atom_density.size();
    for (std::size_t r = 0; r < 2; ++r) {
      std::copy(Y.begin(), Y.end(), assembly.strip_results.begin() + static_cast<std::ptrdiff_t>(r * n * n));
      for (int t = 0; t < assembly.natoms; ++t) {
        const int f0 = assembly.first_of_atom[static_cast<std::size_t>(t)];
        for (int q = 0; q < assembly.functions_of_atom[static_cast<std::size_t>(t)]; ++q)
          for (int p = 0; p < assembly.functions_of_atom[static_cast<std::size_t>(t)]; ++p)
            assembly.atom_results[r * slab + static_cast<std::size_t>(p) +
                                  mm * (static_cast<std::size_t>(q) + mm * static_cast<std::size_t>(t))] =
                Y[static_cast<std::size_t>(f0 + p) + n * static_cast<std::size_t>(f0 + q)];
      }
    }
  }
};

}  // namespace torvex::testing
