#pragma once

#include <array>
#include <memory>
#include <vector>

#include "integrals/ecp/ecp_matrix.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// PREECP over the job's component tables: the s..f exponents of cart_exponents.
EcpTables PREECP(const JobState& job);

/// The component factors of s..f in the basis order, from the job's cart_norm table.
std::array<double, 20> ecp_component_norms(const JobState& job);

/// The ECP view of the job: atoms with their basis blocks, their potentials (local l, core
/// electrons, terms per block, powers, exponents, coefficients), cart_norm of s..f, the separable
/// options and the atom kinds (the first atom of a kind represents it). Owns the block lists.
struct EcpJobSystem {
  std::vector<std::vector<Block>> blocks;
  EcpSystem system;
};
std::unique_ptr<EcpJobSystem> ecp_system(const JobState& job);

/// GETECP0: P := the ECP matrix in the job's mode (IntOption::ecp_mode); at ECP print level above 1,
/// Q := the standard-mode matrix minus P with the comparison prints.
void GETECP0(const JobState& job, const EcpTables& tables, const EcpSystem& system, MatrixView P,
             MatrixView Q);

/// MRGECP0: adds V to the core Hamiltonian under strip label 17 and, with the keep flag, label 16.
void MRGECP0(JobState& job, ConstMatrixView V);

}  // namespace torvex
