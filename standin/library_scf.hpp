#pragma once

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "standin/hartree_fock.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

/// J and K (nbf x nbf) of a density D (nbf x nbf): J(a,b) = sum D(c,d) (ab|cd) and
/// K(a,b) = sum D(c,d) (ac|bd). The SCF chains take their two-electron part from it.
using JkBuild =
    std::function<std::pair<std::vector<double>, std::vector<double>>(const std::vector<double>& D)>;

/// When the package's SCF stops: all three numbers its iteration table reports have fallen below
/// their thresholds in one iteration, or the iterations have run out. At these thresholds the
/// LMP2 gradient that follows lies within 5e-8 hartree/bohr of that of orbitals converged to
/// 1e-11 (ozone in 6-31G*; 3e-7 with the density and error thresholds at 1e-7).
struct ScfStopping {
  double energy_change = 1e-10;  // |E(k) - E(k-1)|, hartree
  double density_change = 1e-8;  // RMS change of the density matrix over its nbf^2 elements
  double largest_error = 1e-8;   // the DIIS error (closed shells) or the largest orbital rotation
  int max_iterations = 100;

  bool met(double dE, double dD, double error) const {
    return std::abs(dE) < energy_change && dD < density_change && error < largest_error;
  }
};
/// The stopping rule of closed shells, and of open shells and GVB pairs, whose orbital steps
/// converge more slowly.
inline constexpr ScfStopping closed_shell_stopping{};
inline constexpr ScfStopping open_shell_stopping{.max_iterations = 200};

/// Closed-shell Hartree-Fock of the job through the package's SCF routines, as its SCF program
/// runs them: the orthogonal basis X (label 1) and the core Hamiltonian (label 17) from onee, the
/// overlap (label 2) and X^T (label 3) from the stand-in; then per iteration J and K of the
/// occupied orbitals (D = C_o C_o^T) under 1001 and 1002, the orthogonal-basis Fock matrix
/// (ZCOFHFM), the energy sum D (H + F) + E_nuc and the eigen-step with DIIS (EIGSOL), one line
/// of the iteration table each, until the stopping rule is met.
///
/// Leaves label 6 (the orbitals), label 4 (the Fock matrix of the last density) and the orbital
/// energies; the result holds the used columns as closed_shell_scf returns them.
ScfResult library_closed_shell_scf(JobState& job, const JkBuild& jk, int occupied, int columns,
                                   const ScfStopping& stopping = closed_shell_stopping);

/// The open-shell and GVB chain, with the multiplicity and the pairs of gvb_counts: the
/// core Hamiltonian's orbitals or the starting ones, the wavefunction description (SETHAMS, pairs starting
/// from (0.99, -0.14)), then per iteration J and K of each Hamiltonian's orbitals, the pair CI when there are
/// pairs and the orbital step (HAMCONV, or GVBDIIS4), one line of the iteration table each, until the
/// stopping rule is met (the largest orbital rotation, or the DIIS error of the GVB DIIS, in place of the
/// DIIS error).
///
/// The energy is that of the final orbitals; the Fock matrix that of the total density,
/// H0 + sum_h f (2 J_h - K_h), and the orbital energies its diagonal over the orbitals.
struct OpenShellRun {
  int columns = 0;  // orbital columns returned
  ScfStopping stopping = open_shell_stopping;
  /// The DIIS of the package's SCF, asked for by the convergence-method word (1, or 0 for none),
  /// which SETHAMS turns into the GVB DIIS (4) or the plain rotation steps (3).
  bool gvb_diis = false;
  /// The starting orbitals (nbf x nbf, in the order core, open, virtual), or none for those of the
  /// core Hamiltonian.
  std::vector<double> start;
};
ScfResult library_open_shell_scf(JobState& job, const JkBuild& jk, const OpenShellRun& settings);

}  // namespace torvex::standin
