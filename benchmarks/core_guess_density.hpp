#pragma once

// The density that the exact-integral benchmarks build from: that of a molecule, not a random one,
// as the four-centre class bounds its quartets by the density.

#include <vector>

#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

/// C C^T of the lowest orbitals of the core Hamiltonian, in the job's order.
inline std::vector<double> core_guess_density(const JobState& job) {
  const GaussianBasis basis = basis_of_job(job);
  const std::vector<double> S = overlap_matrix(basis);
  std::vector<double> H = attraction_matrix(basis, attracting_charges(job));
  const std::vector<double> T = kinetic_matrix(basis);
  for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
  int m = 0;
  const std::vector<double> X = orthogonal_basis(basis, S, 6, 1e-6, m);
  ScfInput in;
  in.nbf = basis.nbf;
  in.columns = m;
  in.H = H;
  in.X = X;
  in.occupied = job.ham_shell_counts.electron_count / 2;
  const ScfResult r = closed_shell_scf(in);
  const auto n = static_cast<std::size_t>(basis.nbf);
  std::vector<double> d(n * n, 0.0);
  for (std::size_t o = 0; o < static_cast<std::size_t>(in.occupied); ++o)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a) d[a + n * b] += r.orbitals[a + n * o] * r.orbitals[b + n * o];
  return d;
}

}  // namespace torvex::standin
