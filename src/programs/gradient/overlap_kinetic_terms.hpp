#pragma once

#include <string_view>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "programs/gradient/density_rows.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// EPSILON: the Lagrangian of an open-shell or multi-Hamiltonian wavefunction in the orbital
/// basis (norb x norb), eps(:, j) = C^T F_s(j) C(:, j) with the generalised Fock operator of the
/// shell s(j) of orbital j, F_s = f(s) h + sum_k [a(s, m_k) J_k + b(s, m_k) K_k], h the core
/// Hamiltonian (label 17), J_k and K_k under labels L0 + 2k - 1 and L0 + 2k, m_k the shell of
/// Hamiltonian k. A Hamiltonian that no occupied orbital belongs to (no core orbitals) adds
/// nothing. Symmetrised; the largest asymmetry is printed at gradient print level 2.
/// Scratch: aao nbf x nbf, amo norb x norb, tmp norb x nbf.
void EPSILON(const JobState& job, ConstMatrixView C, MatrixView eps, MatrixView aao, MatrixView amo,
             MatrixView tmp);

/// EWDEN: rows of atom `atom` (0-based) of the energy-weighted density, W(k, :) = factor
/// sum_j C(o + k, j) e_j C(:, j) for a closed-shell single-Hamiltonian wavefunction (orbital
/// energies e), else factor C(o + k, :) eps C^T. W has nd0 rows; rows 0 .. nf(atom) - 1 are set.
void EWDEN(const JobState& job, int atom, double factor, MatrixView W, ConstMatrixView C,
           ConstMatrixView eps);

/// DOLKE: for every active atom i, the overlap and kinetic integrals of its derivative basis
/// against the whole basis (S', T': nd x nbf scratch) contracted with the rows of i of -4 W into gS
/// and of 4 P into gT: gS = -tr W dS/dR, gT = tr P dT/dR. `weights` is nd0 x nbf scratch.
void DOLKE(const JobState& job, Gradient& gS, Gradient& gT, MatrixView kinetic, MatrixView overlap,
           MatrixView weights, const GradientDensities& densities);
/// DOLKE with its scratch as work arrays ("rkeder1a", "olapder1" and the weights under `weights_name`).
void DOLKE(const JobState& job, Gradient& gS, Gradient& gT, const GradientDensities& densities,
           std::string_view weights_name);

}  // namespace torvex
