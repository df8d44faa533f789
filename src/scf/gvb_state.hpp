#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// The open-shell and GVB wavefunction lives in the job state (shells, Hamiltonians, coupling
// coefficients, pairs). Occupied orbitals come in the order core, open, pair (all first natural
// orbitals, then all second ones); shell 1 and Hamiltonian 1 are the core even when it is empty.
// The limits of the stored tables:
inline constexpr int max_shells = 150;         // f, a, b, norbshl; also the Hamiltonians
inline constexpr int max_hamiltonians = 150;   // norbham; iham2shl has room for 1000
inline constexpr int max_gvb_orbitals = 5000;  // iorb2shl, iorb2ham
inline constexpr int max_gvb_pairs = 500;      // cipair, iorbpair
inline constexpr int max_occupied_orbitals = 1000;

/// The words of the GVB optimisation that are not saved with the job: they live while one program
/// runs and pass between the set-up, the pair CI, the rotation steps and the GVB DIIS. The words
/// that the closed-shell steps share with them (current error, shifts, DIIS flags) are in ScfRun.
struct GvbRun {
  std::array<double, max_gvb_pairs> pair_lowering{};  // 2 min(H11 - E_p, H22 - E_p) of each pair
  std::vector<double> core_diagonal;       // per orbital, the diagonal of the core shell's operator
  std::vector<double> pair_core_diagonal;  // per GVB orbital, the diagonal of H0
  std::vector<double> orbital_energies;    // per orbital, the pseudo-canonical energies (PCAN)
  std::array<std::int32_t, max_shells> shell_electrons{};  // electrons of each $ham shell (orbital lists)
  double energy = 0;                                       // E of the last A/B construction, hartree
  double pair_energy = 0;                                  // sum of the pair energies of the last CI pass
};

// 1-based views of the tables, under the names the formulas use.
inline int& shell_of_orbital(JobState& job, int i) {
  return job.gvb_shell_tables.orbital_shell(to_size(i));
}
inline int shell_of_orbital(const JobState& job, int i) {
  return job.gvb_shell_tables.orbital_shell(to_size(i));
}
inline int& hamiltonian_of_orbital(JobState& job, int i) {
  return job.gvb_shell_tables.orbital_hamiltonian(to_size(i));
}
inline int hamiltonian_of_orbital(const JobState& job, int i) {
  return job.gvb_shell_tables.orbital_hamiltonian(to_size(i));
}
/// iham2shl: the file's 1000-entry shell table of entry 84.
inline int& shell_of_hamiltonian(JobState& job, int h) {
  return job.gvb_shell_tables.shell_of_orbital(to_size(h));
}
inline int shell_of_hamiltonian(const JobState& job, int h) {
  return job.gvb_shell_tables.shell_of_orbital(to_size(h));
}
/// nham, the number of Hamiltonians (word 3 of the molecule counts).
inline int& hamiltonian_count(JobState& job) {
  return job.sizes.density_count;
}
inline int hamiltonian_count(const JobState& job) {
  return job.sizes.density_count;
}
/// cipair(k, p) and iorbpair(k, p), p = 1 or 2.
inline double& pair_coefficient(JobState& job, int k, int p) {
  return job.gvb_pairs.pair_coefficients(to_size(k + max_gvb_pairs * (p - 1)));
}
inline double pair_coefficient(const JobState& job, int k, int p) {
  return job.gvb_pairs.pair_coefficients(to_size(k + max_gvb_pairs * (p - 1)));
}
inline int& pair_orbital(JobState& job, int k, int p) {
  return job.gvb_pairs.pair_orbitals(to_size(k + max_gvb_pairs * (p - 1)));
}
inline int pair_orbital(const JobState& job, int k, int p) {
  return job.gvb_pairs.pair_orbitals(to_size(k + max_gvb_pairs * (p - 1)));
}
/// The multiplicity of the molecule (word 2 of the GVB counts).
inline int multiplicity(const JobState& job) {
  return job.gvb_counts.reported_2;
}

}  // namespace torvex
