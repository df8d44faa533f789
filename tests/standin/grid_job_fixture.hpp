#pragma once

// What the grid J/K tests of a stand-in job share: a job folder, the job state read inside it, and
// the closed-shell density of a converged case.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "pseudospectral/jk_driver.hpp"
#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/molecular_grid.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {

class GridJkJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-grid-jk-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  /// Runs `body` on the job state inside the job folder, saving the state afterwards when `save`.
  template <class Body>
  void with_job(const std::filesystem::path& dir, Body body, bool save = false) {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    auto job = make_job_state();
    READIT(*job);
    INITIO(work_file_sizes(*job));
    body(*job);
    if (save) SAVEIT(*job);
    close_all_units();
    std::filesystem::current_path(home);
  }

  std::filesystem::path folder_;
};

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
