#pragma once

// An open-shell wavefunction made in a test: the shell and Hamiltonian tables of the job state,
// the coupling coefficients, and made-up Coulomb and exchange matrices in the strip store. Header
// only: it needs the storage layer, which the program tests link.

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "state/job_state.hpp"
#include "storage/strip_store.hpp"

namespace torvex::fixture {

/// Two shells, 1 the core and 2 an open shell, over the occupied orbitals in the order given;
/// Hamiltonian k's J and K lie under labels base + 2k - 1 and base + 2k. Matrices are nbf x nbf,
/// column-major.
struct OpenShellState {
  std::vector<int> orbital_shell{1, 2, 1, 2, 1};
  std::vector<int> orbital_ham{1, 2, 1, 3, 1};
  int nham = 3;
  std::array<double, 2> f{1.0, 0.5};
  std::array<std::array<double, 2>, 2> a{{{2.0, 0.9}, {0.7, 0.3}}};
  std::array<std::array<double, 2>, 2> b{{{-1.0, -0.45}, {-0.35, -0.2}}};
  int base = 20;
  std::vector<std::vector<double>> j, k;  // per Hamiltonian

  int nocc() const { return static_cast<int>(orbital_shell.size()); }
  bool owns_orbitals(int h) const {
    return std::find(orbital_ham.begin(), orbital_ham.end(), h) != orbital_ham.end();
  }

  /// The shell of each Hamiltonian, 0 for one that owns no orbital.
  std::vector<int> ham_shells() const {
    std::vector<int> t(static_cast<std::size_t>(nham), 0);
    for (std::size_t i = 0; i < orbital_shell.size(); ++i)
      t[static_cast<std::size_t>(orbital_ham[i] - 1)] = orbital_shell[i];
    return t;
  }

  /// F_s = f(s) h + sum_k [a(s, t_k) J_k + b(s, t_k) K_k] over the Hamiltonians k that own
  /// orbitals, t_k the shell of k.
  std::vector<double> fock(int s, const std::vector<double>& core) const {
    const auto u = static_cast<std::size_t>(s - 1);
    std::vector<double> F(core.size());
    for (std::size_t m = 0; m < F.size(); ++m) F[m] = f[u] * core[m];
    const std::vector<int> t = ham_shells();
    for (std::size_t h = 0; h < t.size(); ++h) {
      if (t[h] == 0) continue;
      const auto v = static_cast<std::size_t>(t[h] - 1);
      for (std::size_t m = 0; m < F.size(); ++m) F[m] += a[u][v] * j[h][m] + b[u][v] * k[h][m];
    }
    return F;
  }
};

/// A random symmetric nbf x nbf matrix, elements in [-0.5, 0.5].
inline std::vector<double> random_symmetric(int nbf, std::mt19937& random) {
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> m(static_cast<std::size_t>(nbf * nbf));
  for (int c = 0; c < nbf; ++c)
    for (int r = 0; r <= c; ++r)
      m[static_cast<std::size_t>(r + nbf * c)] = m[static_cast<std::size_t>(c + nbf * r)] = u(random);
  return m;
}

/// Random J and K for every Hamiltonian of `o`.
inline void make_coulomb_exchange(OpenShellState& o, int nbf, unsigned seed) {
  std::mt19937 random(seed);
  o.j.clear();
  o.k.clear();
  for (int h = 0; h < o.nham; ++h) {
    o.j.push_back(random_symmetric(nbf, random));
    o.k.push_back(random_symmetric(nbf, random));
  }
}

/// Writes the tables of `o` into the job and stores the J and K of each Hamiltonian that owns
/// orbitals, and with `store_unowned` of the others too. The strip store must be open.
inline void set_open_shell(JobState& job, const OpenShellState& o, bool store_unowned) {
  job.sizes.density_count = o.nham;
  job.gvb_shell_tables.nshells = 2;
  int core = 0;
  for (int i = 1; i <= o.nocc(); ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    job.gvb_shell_tables.orbital_shell(static_cast<std::size_t>(i)) = o.orbital_shell[at];
    job.gvb_shell_tables.orbital_hamiltonian(static_cast<std::size_t>(i)) = o.orbital_ham[at];
    core += o.orbital_shell[at] == 1;
  }
  job.orbital_counts.core = core;
  job.orbital_counts.open_shell = o.nocc() - core;
  for (std::size_t s = 1; s <= 2; ++s) {
    job.shell_coupling.f(s) = o.f[s - 1];
    for (std::size_t t = 1; t <= 2; ++t) {
      job.shell_coupling.a(s, t) = o.a[s - 1][t - 1];
      job.shell_coupling.b(s, t) = o.b[s - 1][t - 1];
    }
  }
  job.fock_counts.jk_label_base = o.base;
  for (int h = 1; h <= o.nham; ++h) {
    if (!o.owns_orbitals(h) && !store_unowned) continue;
    for (const int which : {0, 1}) {
      int rows = job.sizes.nbf, columns = job.sizes.nbf;
      const auto& m =
          which == 0 ? o.j[static_cast<std::size_t>(h - 1)] : o.k[static_cast<std::size_t>(h - 1)];
      WRSTRIP(job, rows, columns, o.base + 2 * h - 1 + which, 0, m);
    }
  }
}

}  // namespace torvex::fixture
