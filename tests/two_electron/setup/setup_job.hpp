#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "support/derivative_basis_fixture.hpp"

namespace torvex::fixture {

/// A job of the hand-made basis with what the J/K set-up reads besides it: atomic numbers, the
/// atom-pair distance tables, every element in radius class 0 and every atom of spread 1.
inline std::unique_ptr<JobState> setup_job(const std::vector<AtomInput>& atoms, const std::vector<int>& z) {
  auto job = make_basis_job(atoms);
  const int n = static_cast<int>(atoms.size());
  for (int i = 1; i <= n; ++i) {
    job->atom_geometry.atomic_number(to_size(i)) = z[to_size(i - 1)];
    job->geometry_extras.atom_radii(to_size(i)) = 1.0;
    for (int j = 1; j <= n; ++j) {
      double r2 = 0;
      for (int d = 0; d < 3; ++d) {
        const double x =
            atoms[to_size(i - 1)].position[to_size(d)] - atoms[to_size(j - 1)].position[to_size(d)];
        r2 += x * x;
      }
      job->atom_pair_table.atom_pair_r2(to_size(i), to_size(j)) = r2;
      job->atom_pair_table.atom_distances(to_size(i), to_size(j)) = std::sqrt(r2);
    }
  }
  return job;
}

inline ShellSpec s_shell(std::vector<double> exponents, std::vector<double> coefficients) {
  return {1, std::move(exponents), std::move(coefficients), {}};
}
inline ShellSpec shell(int type, std::vector<double> exponents, std::vector<double> coefficients) {
  return {type, std::move(exponents), std::move(coefficients), {}};
}

}  // namespace torvex::fixture
