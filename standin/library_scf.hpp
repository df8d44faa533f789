#pragma once

#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

/// Closed-shell Hartree-Fock of the job through the package's SCF routines, as its SCF program
/// runs them: the orthogonal basis X (label 1) and the core Hamiltonian (label 17) from onee, the
/// overlap (label 2) and X^T (label 3) from the stand-in; then per iteration J and K of the
/// occupied orbitals (D = C_o C_o^T) under 1001 and 1002, the orthogonal-basis Fock matrix
/// (ZCOFHFM), the energy sum D (H + F) + E_nuc and the eigen-step with DIIS (EIGSOL), one line
/// of the iteration table each. It stops when the largest element of F D - D F in the orthogonal
/// basis is below half the commutator limit (D' there is half the stand-in solver's density).
///
/// Leaves label 6 (the orbitals), label 4 (the Fock matrix of the last density) and the orbital
/// energies; the result holds the used columns as closed_shell_scf returns them.
ScfResult library_closed_shell_scf(JobState& job, const ElectronRepulsion& eri, int occupied, int columns,
                                   int max_iterations, double commutator_limit);

}  // namespace torvex::standin
