#pragma once

#include <array>

#include "scf/gvb_state.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The description of a closed-shell, high-spin, averaged, open-shell singlet or GVB wavefunction:
// counts, orbital -> shell and orbital -> Hamiltonian maps, occupation factors f(s) and the
// coupling coefficients of the Fock operators
//   F_h = f(s) H0 + sum_k [a(s, s_k) J_k + b(s, s_k) K_k],  s the shell of Hamiltonian h,
// with J_k, K_k built from the unweighted density of Hamiltonian k's orbitals.

/// Kinds of Hamiltonian (word 1 of the Hamiltonian switches).
enum class HamiltonianKind : int {
  standard = 0,              // closed shell, high-spin open shell from the multiplicity, GVB pairs
  atom_open_average = 1,     // spherical average over the open subshell of one atom
  open_singlet = 2,          // two open orbitals coupled to a singlet
  ham_sequential = 3,        // shells from the $ham section, one after another
  atom_valence_average = 4,  // spherical average over all valence subshells of one atom
  ham_orbital_lists = 5,     // shells from the $ham section as orbital lists
};

/// Sets up the wavefunction description of the job; iprint > 0 forces the summaries (>= 3 their
/// tables). Kinds 3 and 5 read the $ham section of the job's input file (unit 12). Refuses, before
/// any table is written, descriptions of more than 150 shells or Hamiltonians, 5000 orbitals or
/// 500 pairs.
void SETHAMS(JobState& job, GvbRun& run, int iprint);

/// An empty closed-shell description: the maps and counts zeroed, f(1) = 1, a(1,1) = 2, b(1,1) = -1.
void HAMPRE(JobState& job);
/// Refuses a kind that the molecule does not allow (averages of one atom, singlets, no pairs).
void HAMCHK(const JobState& job);
/// Two orbitals per pair: the first natural orbitals after the open ones, then the second ones.
void GVBINIT(JobState& job, GvbRun& run);
/// The shell and Hamiltonian maps for kinds 0, 1, 2, 4 and the pairs. Hamiltonian 1 is always the
/// core's, with iham2shl(1) = 1, also when there are no core orbitals.
void SHELLINIT(JobState& job);
/// Occupation factors of the shells (pairs: f = c^2), then AB_CALC.
void FABINIT(JobState& job);
/// Coupling coefficients from the occupation factors: a = 2 f_s f_t, b = -f_s f_t, then the
/// corrections of the open shells and the pairs.
void AB_CALC(JobState& job);

/// Coefficients of the operators within one spherically averaged group.
struct AveragedCoupling {
  double a = 0;  // Coulomb
  double b = 0;  // exchange
};
/// n orbitals holding x electrons: beta = max(x - n, 0), alpha = x - beta, each taken as 0 below 1;
/// A = (2 alpha beta + S - 2 beta) / D and B = -S / D with S = alpha(alpha-1) + beta(beta-1),
/// D = 2n(n-1) (n >= 2); n = 1: A = 2 beta, B = -beta. Always prints one " AVGSAM " line.
AveragedCoupling AVGSAM(int n, double x);
/// Between two averaged groups of na and nb orbitals with xa and xb electrons (uses n - beta for
/// the singly occupied share). Always prints one " AVGDIF " line.
AveragedCoupling AVGDIF(int na, int nb, double xa, double xb);
/// The electrons of the s, p, d (and f, never set) groups for 4, 9 or 16 averaged orbitals.
std::array<double, 4> SETXNELL(int n, int electrons);
/// Gives the last n core orbitals a Hamiltonian each (no caller).
void ADDHAM(JobState& job, int n);

}  // namespace torvex
