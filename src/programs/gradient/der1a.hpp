#pragma once

#include <span>

#include "gradient/gradient_array.hpp"
#include "molecule/geometry.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The one-electron part of the energy gradient, d/dR [E_nn + E_nq + tr P h - tr W S] at fixed
/// total density P and energy-weighted density W, into the first gradient of gradient_saved
/// (zeroed first; hartree/bohr, printed as forces). Runs inside the program frame.
void DER1A(JobState& job);

/// HFREAD2: the saved SCF reference back into the working areas (orbital energies, the first four
/// energies, the orbital counts), one Hamiltonian, and the third word of the J/K print settings 1.
void HFREAD2(JobState& job);

/// The two repulsion gradients of the nuclei, hartree/bohr.
struct NuclearRepulsionGradient {
  Gradient nuclei;  // d/dR sum_(i>j) Z_i Z_j / R_ij
  Gradient field;   // d/dR sum_(i,k) Z_i q_k / |r_i - R_k|, on the nuclei only
};

/// DENUC: the gradient of the nuclear repulsion and of the nuclei's repulsion with the point
/// charges. R_ij^3 is the product of the distance and squared-distance tables (atom x atom); a
/// charge within 1e-6 bohr of a nucleus is skipped.
NuclearRepulsionGradient DENUC(std::span<const double> nuclear_charges, std::span<const Point> atoms,
                               ConstMatrixView distances, ConstMatrixView squared_distances,
                               const PointChargeSet& charges);
/// DENUC over the job's atoms, stored distance tables and point charges.
NuclearRepulsionGradient DENUC(const JobState& job);

}  // namespace torvex
