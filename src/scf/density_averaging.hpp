#pragma once

#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Density averaging of the eigen-step: the new orbitals (columns of U, orthogonal basis) are
// replaced by the natural orbitals of a mixture of the new density and the old one (the previous
// orbitals, label 23), the most occupied first. The mixture is negated before the diagonalisation
// so that ascending eigenvalues give descending occupations; occ receives the occupations.
//
// U is N x N, Dold N x N and T N x nocc work; types N integers of work.

/// Hartree-Fock, iterations 0 and 1 only: D = -(D_new + D_old) / 2 with every orbital weighted by
/// f^(1/4), f the occupation factor of its shell.
void DAVGHF(const JobState& job, MatrixView U, MatrixView Dold, MatrixView T, std::span<double> occ,
            std::span<std::int32_t> types, int iter);
/// Density functional, closed shell: D = -((1 - w) D_new + w D_old), w = min(sqrt(err), 0.7), or
/// min(err^(1/4), 0.6) with a transition-metal, lanthanide or actinide atom; err the current DIIS
/// error.
void DAVGDFT(const JobState& job, const ScfRun& run, MatrixView U, MatrixView Dold, MatrixView T,
             std::span<double> occ, std::span<std::int32_t> types);
/// As DAVGDFT with D = Tc Tc^T + T T^T (core orbitals twice, open-shell orbitals once).
void DAVGDFTAB(const JobState& job, const ScfRun& run, MatrixView U, MatrixView Dold, MatrixView T,
               std::span<double> occ, std::span<std::int32_t> types);

/// The orthogonal functions' symmetry types, -1 for a function whose overlap eigenvalue is below
/// the threshold.
std::vector<std::int32_t> kept_function_types(const JobState& job, double threshold);

}  // namespace torvex
