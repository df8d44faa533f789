#pragma once

#include "gradient/gradient_array.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The one-electron part of the energy gradient, d/dR [E_nn + E_nq + tr P h - tr W S] at fixed
/// total density P and energy-weighted density W, into the first gradient of gradient_saved
/// (zeroed first; hartree/bohr, printed as forces). Runs inside the program frame.
void DER1A(JobState& job);

/// HFREAD2: the saved SCF reference back into the working areas (orbital energies, the first four
/// energies, the orbital counts), one Hamiltonian, and the third word of the J/K print settings 1.
void HFREAD2(JobState& job);

/// DENUC: adds d/dR of the nuclear repulsion sum_(i>j) Z_i Z_j / R_ij to `nuclei` and of the
/// nucleus-point-charge repulsion sum_(i,k) Z_i q_k / |r_i - R_k| (on the nuclei only) to `field`.
/// R_ij^3 is the product of the stored distance and squared-distance tables; a charge within
/// 1e-6 bohr of a nucleus is skipped. Hartree/bohr.
void DENUC(const JobState& job, Gradient& nuclei, Gradient& field);

}  // namespace torvex
