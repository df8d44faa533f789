#pragma once

#include <cstdint>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The occupied orbitals of an open-shell wavefunction grouped by shell, and the matrices that the
// later derivative programs read of each shell's generalised Fock operator
//
//   F_s = f(s) h + sum_h [ a(s, t_h) J_h + b(s, t_h) K_h ],   t_h the shell of Hamiltonian h,
//
// h the one-electron Hamiltonian (strip label 17), J_h and K_h the Coulomb and exchange matrices
// of Hamiltonian h (labels jk_label_base + 2h - 1 and jk_label_base + 2h).

inline constexpr int max_ordered_orbitals = 1000;
inline constexpr int max_ordered_shells = 20;
inline constexpr int max_ordered_hamiltonians = 150;

/// The shell ordering as the job state keeps it (one record, 1-based tables).
struct DerivShellTables {
  std::int32_t& nshell;
  FixedTable<std::int32_t, 1000>& position_shell;  // shell of each occupied position
  FixedTable<std::int32_t, 20>& shell_norb;        // occupied orbitals of each shell
  FixedTable<std::int32_t, 20>& shell_first;       // first position of each shell
  FixedTable<std::int32_t, 20>& shell_nham;        // Hamiltonians of each shell
  FixedTable<std::int32_t, 150>& ham_shell;        // shell of each Hamiltonian (0: none)
  FixedTable<std::int32_t, 1000>& position_ham;    // Hamiltonian of each position
};

/// The same, read only.
struct ConstDerivShellTables {
  const std::int32_t& nshell;
  const FixedTable<std::int32_t, 1000>& position_shell;
  const FixedTable<std::int32_t, 20>& shell_norb;
  const FixedTable<std::int32_t, 20>& shell_first;
  const FixedTable<std::int32_t, 20>& shell_nham;
  const FixedTable<std::int32_t, 150>& ham_shell;
  const FixedTable<std::int32_t, 1000>& position_ham;
};

DerivShellTables deriv_shell_tables(JobState& job);
ConstDerivShellTables deriv_shell_tables(const JobState& job);

/// SETSHELL: C_out := the columns of C_in (nbf x nbf) with the occupied orbitals in shell order
/// (shell 1 first, the previous order kept within a shell; the virtual columns stay), and the
/// ordering in the job's deriv_shell_tables. A closed shell (one Hamiltonian) keeps the order.
/// Occupied orbitals beyond 1000 or the basis, more than 20 shells or 150 Hamiltonians, or an
/// orbital whose shell or Hamiltonian is outside the wavefunction's end the run before anything is
/// written.
void SETSHELL(JobState& job, ConstMatrixView c_in, MatrixView c_out);

/// EPSILONOPSH: E (nocc x nocc) := the symmetrised <phi_j|F_s(j)|phi_k> over the ordered occupied
/// orbitals C_o (nbf x nocc), s(j) the shell of position j; written as record 1 of unit 75, which
/// it opens. W (nbf x nbf), M (nocc x nocc) and T (nocc x nbf) are workspace. A Hamiltonian of
/// no shell adds nothing and its J and K are not read.
void EPSILONOPSH(const JobState& job, ConstMatrixView c_occupied, MatrixView e, MatrixView w, MatrixView m,
                 MatrixView t);

/// ZGLAGRANG: record s of unit 76 (opened here) := C^T F_s C over all nbf orbitals C, for every
/// shell; W, T, M_J, M_K and L (nbf x nbf each) are workspace. The records are written with the
/// one-electron part first and completed Hamiltonian by Hamiltonian (read, add, write).
void ZGLAGRANG(const JobState& job, ConstMatrixView c, MatrixView w, MatrixView t, MatrixView m_j,
               MatrixView m_k, MatrixView l);

}  // namespace torvex
