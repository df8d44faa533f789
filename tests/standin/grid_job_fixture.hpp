#pragma once

// What the grid J/K tests of a stand-in job share: a job folder, the job state read inside it, and
// the closed-shell density of a converged case.

#include <cmath>
#include <filesystem>

#include "job_folder.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "reference_case.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/molecular_grid.hpp"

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

}  // namespace torvex::standin
