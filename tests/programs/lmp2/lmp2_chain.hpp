#pragma once

// An LMP2 job run end to end: built by the job stand-in, its programs run through torvex-job and
// the real executables, read back through the storage layer.

#include <array>
#include <string>
#include <vector>

#include "basis/basis_view.hpp"
#include "programs/program_job.hpp"
#include "storage/strip_labels.hpp"
#include "support/mp2_reference.hpp"
#include "support/two_electron_shells.hpp"

namespace torvex::testing {

/// torvex-job with `arguments` (already quoted where needed); its output goes to DIR/torvex-job.out.
inline int torvex_job(const JobFolder& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.path().string() + "' && '" + binary_dir() +
                              "/bin/torvex-job' " + arguments + " >torvex-job.out 2>&1";
  return exit_status(command);
}

/// `torvex-job run DIR programs...`.
inline int run_programs(const JobFolder& folder, const std::string& programs) {
  return torvex_job(folder, "run . " + programs);
}

/// The job in `from` copied into `to`, over what `to` holds.
inline void copy_folder(const JobFolder& from, const JobFolder& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

/// What a step said: the program's output and the stand-in's.
inline std::string said(const JobFolder& folder) {
  return folder.output() + read_file(folder.path() / "torvex-job.out");
}

/// `request` as a fully analytic job: every J/K build, the LMP2 programs' too, from the exact
/// analytic integrals.
inline standin::JobRequest fully_analytic(standin::JobRequest request) {
  request.jk = "analytic";
  return request;
}

/// A job of `request` after onee and orbitals (with `orbital_options`, e.g. "--jk grid").
inline void solved_job(const JobFolder& folder, const standin::JobRequest& request,
                       const std::vector<std::string>& settings = {},
                       const std::string& orbital_options = "") {
  make_job(folder, request, settings);
  ASSERT_EQ(run_programs(folder, "onee"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "orbitals . " + orbital_options), 0)
      << read_file(folder.path() / "torvex-job.out");
}

/// Water in STO-3G, fully analytic, solved, with the LMP2 inputs of `amplitudes`.
inline void small_lmp2_job(const JobFolder& folder, const std::string& amplitudes = "mp2") {
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  solved_job(folder, fully_analytic(request));
  ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes " + amplitudes), 0)
      << read_file(folder.path() / "torvex-job.out");
}

/// The canonical MP2 energy of the plain reference over the job's blocks, its stored canonical
/// orbitals (label 1003) and orbital energies, with the exact Boys function.
inline double reference_mp2_energy(const JobFolder& folder) {
  std::vector<reference::TwoElectronShell> shells;
  std::vector<double> orbitals, energies;
  int occupied = 0;
  with_job(folder.path(), [&](JobState& job) {
    const BasisView view(job);
    for (int a = 0; a < job.sizes.natoms; ++a)
      for (const Block& b : view.blocks(a))
        shells.push_back(reference::shell_of_block(
            b, a,
            {job.atom_geometry.xyz(to_size(a + 1), 1), job.atom_geometry.xyz(to_size(a + 1), 2),
             job.atom_geometry.xyz(to_size(a + 1), 3)}));
    const int n = job.sizes.nbf;
    orbitals.assign(to_size(n * n), 0.0);
    RDSTRIP(job, n, n, strip::canonical_orbitals, 0, orbitals);
    for (int p = 1; p <= n; ++p) energies.push_back(job.hf_saved_state.orbital_energies(to_size(p)));
    occupied = job.hf_saved_state.count_4;
  });
  return reference::canonical_mp2_energy(shells, orbitals, energies, occupied, reference::exact_boys());
}

inline std::array<double, 3> dipole_of(const JobState& job) {
  return {job.dipole_results.moments(1, 2), job.dipole_results.moments(2, 2),
          job.dipole_results.moments(3, 2)};
}

}  // namespace torvex::testing
