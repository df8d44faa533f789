#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "lmp2/dense.hpp"
#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {

// Closed-shell canonical MP2 from integrals transformed directly: the shell quartets of one bra
// pair at a time are computed, screened by their Schwarz bounds and carried to (mu nu|l b) by two
// products, so that the whole list of AO integrals is never held. Matrices are column-major;
// j, l run over the occupied orbitals, a, b over the virtual ones, m, mu, nu over the functions.

/// The canonical orbitals of a closed shell.
struct CanonicalOrbitals {
  ConstMatrixView occupied;          // C_o, n x o
  ConstMatrixView virtuals;          // C_v, n x v
  std::span<const double> energies;  // e_p, the o occupied first, hartree
};

/// One line of progress on long work: what is done, and how much of how much.
using ProgressReport = std::function<void(const char* what, std::size_t done, std::size_t total)>;

/// Canonical MP2 with t_jl(a, b) = (ja|lb) / (e_j + e_l - e_a - e_b) and tau = 2 t_jl - t_jl^T.
struct CanonicalMp2 {
  int occupied = 0, virtuals = 0;
  /// t_jl for j >= l, each v x v (a fastest) at (j (j + 1) / 2 + l) v^2; t_lj = t_jl^T.
  std::vector<double> amplitudes;
  /// E2 = sum_jl sum_ab (ja|lb) tau_jl(a, b), hartree.
  double energy = 0;
  /// G(m, j) = 4 sum_l sum_ab tau_jl(a, b) (m a|l b), n x o.
  lmp2::Matrix virtual_sum;
  /// H(m, a) = 4 sum_jl sum_b tau_jl(a, b) (m j|l b), n x v.
  lmp2::Matrix occupied_sum;

  /// t_jl (a v x v matrix; a transposed copy for j < l).
  lmp2::Matrix amplitude(int j, int l) const;
};

/// The integrals of one pass hold P v l_b words (P the functions of all shell pairs, l_b the
/// occupied orbitals of the pass), at most `pass_words`; the passes share the rest.
CanonicalMp2 canonical_mp2(const ShellQuartets& quartets, const CanonicalOrbitals& orbitals,
                           std::size_t pass_words, const ProgressReport& progress);

/// The words canonical_mp2 holds besides its passes' integrals: amplitudes, one occupied
/// orbital's (mu q|l b) and the transformation's scratch.
std::size_t canonical_mp2_words(int n, int o);

/// Pair amplitudes carried to a virtual basis: X_ik = C_v tau_ik C_v^T over the functions, with
/// tau_ik (v x v) for i >= k at (i (i + 1) / 2 + k) v^2 and tau_ki = tau_ik^T (so tau_ii is
/// symmetric, as MP2's pairs are).
struct VirtualPairs {
  ConstMatrixView correlated;  // C_a, n x n_c
  ConstMatrixView virtuals;    // C_v, n x v
  std::vector<double> tau;
};

/// d E_K / dR at fixed amplitudes and coefficients, by atom (hartree/bohr), for
/// E_K = 2 sum (mu nu|la si) Gamma(mu, nu, la, si), Gamma = sum_ik C_a(mu, i) C_a(la, k) X_ik(nu, si):
/// Gamma is formed one first-index shell at a time and contracted with the derivative integrals
/// of the quartets (quartets built with derivatives). `shell_atom` gives the atom of each shell.
/// Also returns E_K.
struct PairEnergyGradient {
  std::vector<std::array<double, 3>> gradient;
  double energy = 0;
};
PairEnergyGradient pair_energy_gradient(const ShellQuartets& quartets, std::span<const int> shell_atom,
                                        int atoms, const VirtualPairs& pairs, const ProgressReport& progress);

}  // namespace torvex::standin
