#pragma once

// Small molecules of s Gaussians with exact integrals from the stand-in, loaded into the strip
// store the way the SCF program leaves them for the open-shell and GVB steps: X (label 1), S (2),
// X^T (3), H0 (17), the orbitals (6), J_k and K_k of every Hamiltonian at 1000 + 2k - 1 and 1000 + 2k.

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "scf/gvb_state.hpp"
#include "scf/open_shell_setup.hpp"
#include "scf/scf_run.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "support/rohf_reference.hpp"
#include "support/strip_store_job.hpp"

namespace torvex::testing {

/// Hydrogen-like centres, each with s Gaussians of the given exponents.
struct SmallMolecule {
  standin::GaussianBasis basis;
  std::vector<std::array<double, 3>> nuclei;
  std::vector<double> S, H;
  std::unique_ptr<standin::ElectronRepulsion> eri;
  double nuclear_repulsion = 0;
  int nbf = 0;

  reference::RohfInput reference_input(int closed, int open) const {
    return {nbf,
            S,
            H,
            [this](int a, int b, int c, int d) { return (*eri)(a, b, c, d); },
            closed,
            open,
            nuclear_repulsion,
            {}};
  }
};

inline SmallMolecule hydrogen_centres(const std::vector<std::array<double, 3>>& centres,
                                      const std::vector<double>& exponents) {
  SmallMolecule m;
  m.nuclei = centres;
  for (const auto& r : centres)
    for (const double alpha : exponents) {
      standin::GaussianShell shell;
      shell.centre = r;
      shell.l = 0;
      shell.first_function = m.basis.nbf++;
      shell.exponents = {alpha};
      shell.coefficients = {std::pow(2 * alpha / std::numbers::pi, 0.75)};
      m.basis.shells.push_back(shell);
    }
  m.nbf = m.basis.nbf;
  m.S = standin::overlap_matrix(m.basis);
  const std::vector<double> T = standin::kinetic_matrix(m.basis);
  std::vector<standin::PointCharge> charges;
  for (const auto& r : centres) charges.push_back({r, 1.0});
  const std::vector<double> V = standin::attraction_matrix(m.basis, charges);
  m.H.resize(T.size());
  for (std::size_t k = 0; k < T.size(); ++k) m.H[k] = T[k] + V[k];
  m.eri = std::make_unique<standin::ElectronRepulsion>(m.basis);
  for (std::size_t a = 0; a < centres.size(); ++a)
    for (std::size_t b = 0; b < a; ++b) {
      double r2 = 0;
      for (int x = 0; x < 3; ++x) r2 += (centres[a][x] - centres[b][x]) * (centres[a][x] - centres[b][x]);
      m.nuclear_repulsion += 1.0 / std::sqrt(r2);
    }
  return m;
}

/// A job over a small molecule, with the strip store open and the one-electron labels written.
class GvbJob : public StripStoreJob {
 protected:
  static constexpr int jk_base = 1000;

  void load(const SmallMolecule& m, int electrons) {
    molecule_ = &m;
    const int n = m.nbf;
    prepare(n);
    JobState& job = *job_;
    job.sizes.natoms = 1;
    job.atom_table.table(1, 2) = 1;
    job.atom_geometry.electron_count(1) = electrons;
    job.orbital_counts.total = job.orbital_counts.kept_orbitals = n;
    job.scf_energies.term2 = m.nuclear_repulsion;
    job.fock_counts.jk_label_base = jk_base;
    job.nxn_directory.nxn_length = n * (n + 1) / 2;
    for (int i = 1; i <= n; ++i) {
      job.orbital_symmetry_tables.isosy(to_size(i)) = 1;
      job.orbital_symmetry_tables.imosy(to_size(i)) = 1;
    }
    // X = S^(-1/2); the orbitals start as the eigenvectors of X H X.
    std::vector<double> v = m.S;
    const std::vector<double> e = standin::symmetric_eigen(v, n);
    std::vector<double> X(m.S.size(), 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) X[i + n * j] += v[i + n * k] * v[j + n * k] / std::sqrt(e[k]);
    std::vector<double> h = product(n, product(n, X, true, m.H, false), false, X, false);
    standin::symmetric_eigen(h, n);
    store(1, n, X);
    store(2, n, m.S);
    store(3, n, X);  // X is symmetric: X^T = X
    store(17, n, m.H);
    store(6, n, product(n, X, false, h, false));
  }

  /// J and K of the unweighted density of each Hamiltonian's orbitals.
  void build_coulomb_exchange() {
    JobState& job = *job_;
    const int n = molecule_->nbf;
    const std::vector<double> C = stored(6, n);
    for (int k = 1; k <= hamiltonian_count(job); ++k) {
      std::vector<double> D(to_size(n * n), 0.0), J(D.size(), 0.0), K(D.size(), 0.0);
      for (int i = 1; i <= job.orbital_counts.occupied; ++i) {
        if (hamiltonian_of_orbital(job, i) != k) continue;
        for (int b = 0; b < n; ++b)
          for (int a = 0; a < n; ++a)
            D[to_size(a + n * b)] += C[to_size(a + n * (i - 1))] * C[to_size(b + n * (i - 1))];
      }
      const standin::ElectronRepulsion& g = *molecule_->eri;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
          for (int c = 0; c < n; ++c)
            for (int d = 0; d < n; ++d) {
              J[to_size(a + n * b)] += g(a, b, c, d) * D[to_size(c + n * d)];
              K[to_size(a + n * b)] += g(a, c, b, d) * D[to_size(c + n * d)];
            }
      store(jk_base + 2 * k - 1, n, J);
      store(jk_base + 2 * k, n, K);
    }
  }

  const SmallMolecule* molecule_ = nullptr;
  ScfRun scf_;
  GvbRun run_;
};

}  // namespace torvex::testing
