#pragma once

#include <optional>
#include <string>

#include "standin/library_scf.hpp"

namespace torvex::standin {

/// `torvex-job orbitals DIR [--guess]`: after onee, reads the orthogonal basis X (label 1) and the
/// core Hamiltonian (label 17), converges the closed-shell Hartree-Fock ground state with the
/// job's own J and K (as OrbitalRequest's "job"; or, with `guess`, takes the eigenvectors of the core
/// Hamiltonian), and stores the orbitals under label 6, the Fock matrix under label 4, the orbital
/// energies and counts and the total energy. Returns the exit status; bad input throws InputError.
int solve_job_orbitals(const std::string& dir, bool guess);

/// How `torvex-job orbitals` solves a job.
struct OrbitalRequest {
  bool guess = false;
  /// standin, analytic or grid; job: analytic for a fully analytic job, grid for a closed shell
  /// on a job with a grid, else standin.
  std::string jk = "job";
  /// The orbital steps of an open shell or GVB pairs: the GVB DIIS for a high-spin open shell,
  /// plain rotations for pairs, unless one of these asks for the other.
  bool gvb_diis = false;   // GVB DIIS steps, also with pairs
  bool rotations = false;  // plain rotations, also for a high-spin open shell
  bool far_field = false;  // --jk grid: J from the SCF-side driver with the multipole far field
  /// When the SCF stops; none: closed_shell_stopping or open_shell_stopping.
  std::optional<ScfStopping> stopping = std::nullopt;
};
/// As above; an open-shell or GVB job (multiplicity above 1 or pairs) is solved by the package's
/// open-shell and GVB steps. The iteration table goes to stdout, also when the run does not
/// converge; then the job is left as it was and InputError carries the last iteration's numbers.
int solve_job_orbitals(const std::string& dir, const OrbitalRequest& request);

}  // namespace torvex::standin
