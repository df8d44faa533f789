#pragma once

#include <string>

namespace torvex::standin {

/// `torvex-job orbitals DIR [--guess]`: after onee, reads the orthogonal basis X (label 1) and the
/// core Hamiltonian (label 17), converges the closed-shell Hartree-Fock ground state with the
/// stand-in's own two-electron integrals (or, with `guess`, takes the eigenvectors of the core
/// Hamiltonian), and stores the orbitals under label 6, the Fock matrix under label 4, the orbital
/// energies and counts and the total energy. Returns the exit status.
int solve_job_orbitals(const std::string& dir, bool guess);

}  // namespace torvex::standin
