#pragma once

#include <array>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Cartesian multipole moments of a density. Order t (1 .. L, L = the order count of
// dipole_results, at most 5) holds the moments of degree t - 1, M(c, t) for the monomials
// (x - Ox)^ex (y - Oy)^ey (z - Oz)^ez of shell type t in the package's component order: 1 the
// charge, 2 x y z, 3 xx yy zz xy xz yz, and so on.

/// The most orders the moment table holds.
inline constexpr int max_moment_orders = 5;
/// Debye per atomic unit of dipole moment (e bohr).
inline constexpr double au_to_debye = 2.541746473;

/// M(c, t) = sum_mu,nu D(mu, nu) <chi_mu| monomial c of order t about `origin` |chi_nu> over every
/// ordered atom pair and primitive pair, unscreened, into dipole_results (all 75 entries rewritten;
/// the electron charge and occupation are the caller's). D is nbf x nbf, read in full.
void DENTS(JobState& job, const std::array<double, 3>& origin, ConstMatrixView density);

/// Adds the nuclear moments Z_A (A - O)^powers, stores the magnitude of the total dipole in
/// M(4, 2) and prints the orders 2 .. L: atomic units at moment print level 2 and above, Debye-
/// based units always, with the traceless quadrupole and octapole.
void POLES(JobState& job, const std::array<double, 3>& origin);

/// Returns the derivative-basis bookkeeping of the job to the plain basis: derivative flag 0,
/// derivative basis sizes 0 (the two after them nbf), the per-atom derivative offsets 0 and the
/// derivative shell and block counts equal to the ordinary ones, and no widest derivative atom
/// (max_deriv_functions 0).
void RESET(JobState& job);

}  // namespace torvex
