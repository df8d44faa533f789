#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/scf_side/orbital_values.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"

namespace torvex {

// The J/K drivers of the SCF iteration. Like JKMAKE they run the grid of one grid type over all
// its blocks and symmetry images and leave each density's J and K in half form; they differ in
// what they take: several densities at once (one slot each), J or K alone, and for Coulomb-only
// builds the multipole far field in place of the distant potential integrals.
//
// Each slot i carries Hamiltonian i + 1 and kind offset i (at most six densities); a slot wants J
// when its Coulomb view has columns, K when its exchange view has. J is wanted when a slot wants
// it, and so is K.

/// far_field_switch: the far field replaces the distant Coulomb terms exactly when exchange is not
/// wanted, job_flags word 7 is set and int_options(388) does not hold 388.
bool far_field_switch(const JobState& job, bool exchange_wanted);

/// JKCALL: J and K of every slot (closed shells, one or more densities). With exchange_layout 2
/// (jk_print_settings) the pair loop runs atom by atom (VORNA2), and the slots given an orbital
/// in `orbitals` (empty, or one coefficient column of nbf per slot, empty for a slot that has
/// none; such slots come last) are the one-orbital densities c c^T, whose exchange comes from
/// the orbital's values on the points. Otherwise the live pair loop (VORNA1) takes every slot
/// by its density.
void JKCALL(JobState& job, int grid_type, std::span<const GridJkSlot> slots,
            std::span<const std::span<const double>> orbitals = {});

/// JKCALLOP: the open-shell pair of densities (the closed-shell and the open-shell density),
/// by the open-shell pair loop (VORNAOP).
void JKCALLOP(JobState& job, int grid_type, const GridJkSlot& closed, const GridJkSlot& open);

/// JKCALLBIG: JKCALL over superblocks (SUPERBLOK): the block records of a superblock are read
/// once (the load pass) and its blocks built from memory, atom by atom (VORNA1BIG, or VORNAOPBIG
/// for a pair of densities); Q must come from the grid Q file.
void JKCALLBIG(JobState& job, int grid_type, std::span<const GridJkSlot> slots);

/// JKCALLGVB: the GVB driver. J and K (half form) of the one-orbital densities c c^T of the
/// orbital slots k = 1.. (orbital nfirst + k of C; at most six) into coulomb[k - 1] and
/// exchange[k - 1] (a view of no columns where not wanted); the first density is the caller's.
/// Superblocks as JKCALLBIG, atom by atom (VORNA2BIG) with the exchange from the orbitals'
/// values, Q from the grid Q file, never the far field.
void JKCALLGVB(JobState& job, int grid_type, ConstMatrixView C, const OrbitalSlots& slots,
               std::span<const MatrixView> coulomb, std::span<const MatrixView> exchange);

/// The SCF side's problem read from the job once: the densities, which matrices are wanted, the
/// levels, grid type and screens of the job's cut-off set (on `route` grid as though the job were
/// not fully analytic), and the far field by far_field_switch, or, with `far_field_asked`, as
/// though job_flags word 7 were set.
JkProblem scf_problem(JobState& job, std::span<const ConstMatrixView> densities, bool coulomb, bool exchange,
                      JkRoute route = JkRoute::job, bool far_field_asked = false);

/// The completed J and K (nbf x nbf, no factor 2) of each density of the problem by JKCALL, or by
/// JKCALLBIG when `superblocks`; a matrix that is not wanted stays empty. At levels above (0, 0)
/// the grid part leaves out the quartets the corrections take over (with the far field, their far
/// share too): the exact J and K of those quartets, brought into half form, take the grid part,
/// and the half form is then completed, in the order of JKDRIVEGR.
std::vector<CoulombExchange> scf_coulomb_exchange(JobState& job, const JkProblem& problem,
                                                  bool superblocks = false);
/// scf_problem and scf_coulomb_exchange of it.
std::vector<CoulombExchange> scf_coulomb_exchange(JobState& job, std::span<const ConstMatrixView> densities,
                                                  bool coulomb, bool exchange, bool superblocks = false);

}  // namespace torvex
