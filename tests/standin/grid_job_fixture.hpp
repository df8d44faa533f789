#pragma once

// What the grid J/K tests of a stand-in job share: a job folder, the job state read inside it, and
// the closed-shell density of a converged case.

#include <cmath>
#include <filesystem>

#include "basis/basis_view.hpp"
#include "job_folder.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "reference_case.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/grid_fit_sets.hpp"
#include "standin/molecular_grid.hpp"
#include "support/two_electron_shells.hpp"

namespace torvex::standin {

using GridJkJob = ScratchFolderTest<>;

/// The closed-shell density C C^T of the converged orbitals of a case.
inline std::vector<double> converged_density(const std::string& name) {
  const testing::CaseResult r = testing::solve_case(name);
  const int n = r.nbf;
  const BuiltJob built = build_job(testing::case_request(testing::read_case(name)));
  const int occupied = built.state->ham_shell_counts.electron_count / 2;
  std::vector<double> d(to_size(n * n), 0.0);
  for (int o = 0; o < occupied; ++o)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        d[to_size(a + n * b)] += r.scf.orbitals[to_size(a + n * o)] * r.scf.orbitals[to_size(b + n * o)];
  return d;
}

/// Q taken as the weighted basis values, w R (Q mode 2), for the tests of that form; a job of
/// `torvex-job new` fits Q on the fly from its fit sets (Q mode 0).
inline void use_weighted_values(JobState& job) {
  job.grid_block_lists.q_mode(1) = 2;
}

/// The fit sets of the job as it now stands, with its derivative functions after DERIV1: what the
/// set-up writes before each program that builds on the grid.
inline void refit_q(JobState& job) {
  write_job_fit_sets(job);
}

/// The largest deviations of the grid J and K of D from the exact ones, and of the two-electron
/// energy sum D (2J - K); the grid J and K beside them.
struct GridError {
  double coulomb = 0, exchange = 0, energy = 0;
  std::vector<double> grid_coulomb, grid_exchange;
};
inline GridError grid_error(JobState& job, const std::vector<double>& d) {
  const CoulombExchange grid_jk = grid_coulomb_exchange(job, d);
  const std::vector<double>&j = grid_jk.coulomb, &k = grid_jk.exchange;
  const ElectronRepulsion eri(basis_of_job(job));
  const CoulombExchange exact_jk = eri.coulomb_exchange(d);
  const std::vector<double>&exact_j = exact_jk.coulomb, &exact_k = exact_jk.exchange;
  GridError e;
  for (std::size_t x = 0; x < d.size(); ++x) {
    e.coulomb = std::max(e.coulomb, std::abs(j[x] - exact_j[x]));
    e.exchange = std::max(e.exchange, std::abs(k[x] - exact_k[x]));
    e.energy += d[x] * (2 * (j[x] - exact_j[x]) - (k[x] - exact_k[x]));
  }
  e.energy = std::abs(e.energy);
  e.grid_coulomb = std::move(j);
  e.grid_exchange = std::move(k);
  return e;
}

/// The exact Coulomb and exchange gradient sums d/dR sum D D (ab|cd) and d/dR sum D D (ac|bd) of
/// the job's blocks, by atom and axis (3 a + x), from the reference integrals.
struct ReferenceGradient {
  std::vector<double> coulomb, exchange;
};
inline ReferenceGradient reference_gradient(const JobState& job, const std::vector<double>& d) {
  std::vector<reference::TwoElectronShell> shells;
  const BasisView view(job);
  for (int a = 0; a < job.sizes.natoms; ++a)
    for (const Block& b : view.blocks(a))
      shells.push_back(reference::shell_of_block(
          b, a,
          {job.atom_geometry.xyz(to_size(a + 1), 1), job.atom_geometry.xyz(to_size(a + 1), 2),
           job.atom_geometry.xyz(to_size(a + 1), 3)}));
  const auto boys = reference::exact_boys();
  return {reference::gradient_sum(shells, d, d, reference::Pairing::coulomb, boys),
          reference::gradient_sum(shells, d, d, reference::Pairing::exchange, boys)};
}

}  // namespace torvex::standin
