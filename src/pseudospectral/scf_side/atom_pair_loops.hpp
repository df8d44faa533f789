#pragma once

#include <cstddef>
#include <span>

#include "pseudospectral/grid_jk.hpp"

namespace torvex {

// The atom-by-atom pair loops of the SCF-side drivers over the task of one block image, in place
// of GridJkBuild::potentials: after its density products, before its products (which then add the
// Coulomb products alone). Atoms are 0-based. A loop visits atom i against every atom j: the Coulomb
// potential of the pairs j < i and of atom i itself, the exchange intermediates of atom i from every atom
// (both orders of a pair are visited, each feeding its own atom), then atom i's exchange products (KFINAL).
// The pair's integrals serve both; a pair whose skip flag is set has none and gives nothing.
//
// The task's slots say which densities take part, each wanting J or K as its views have
// columns. The open-shell forms are the same loops over the closed- and the open-shell slot: the
// second density is the second slot's. In the second loops the slots from `orbital_from` on are
// one-orbital densities begun with their orbital, whose exchange comes from the orbital's
// values (KSELFNC, KPAIRNCMF); the slots before it from their density products.

/// JSELF: the one-centre Coulomb potential of atom a, every slot.
void JSELF(GridJkBuild& build, GridTask& task, int a);
/// JPAIR: the Coulomb potential of the pair (a, b), b < a, every slot.
void JPAIR(GridJkBuild& build, GridTask& task, int a, int b);
/// JSELFOP, JPAIROP: JSELF and JPAIR for density h alone (1-based slot).
void JSELFOP(GridJkBuild& build, GridTask& task, int a, int h);
void JPAIROP(GridJkBuild& build, GridTask& task, int a, int b, int h);
/// KSELF: the one-centre exchange intermediates of atom a for the slots before `slots_end`.
void KSELF(GridJkBuild& build, GridTask& task, int a, std::size_t slots_end);
/// KPAIR2MF: the exchange intermediates of atom a from atom b, b != a, for the slots before
/// `slots_end`.
void KPAIR2MF(GridJkBuild& build, GridTask& task, int a, int b, std::size_t slots_end);
/// KPAIR2: the diatomic-frame member of KPAIR2MF, every slot; with the build's integrals in the
/// molecular frame the two coincide.
void KPAIR2(GridJkBuild& build, GridTask& task, int a, int b);

/// KPAIRMF: the exchange intermediates of both atoms of the pair (a, b), b < a, every slot:
/// atom a's from atom b and atom b's from atom a.
void KPAIRMF(GridJkBuild& build, GridTask& task, int a, int b);
/// KPAIRDF: the diatomic-frame member of KPAIRMF. The build's integrals are in the molecular
/// frame, where no input or output takes a turn and the two coincide.
void KPAIRDF(GridJkBuild& build, GridTask& task, int a, int b);

/// KSELFNC: the one-centre exchange intermediates of atom a for the orbital slots.
void KSELFNC(GridJkBuild& build, GridTask& task, int a, std::size_t orbital_from);
/// KPAIRNCMF: the exchange intermediates of atom a from atom b for the orbital slots, from the
/// orbital's values on the points, Y_n = c_n phi for the functions n of atom b.
void KPAIRNCMF(GridJkBuild& build, GridTask& task, int a, int b, std::size_t orbital_from);
/// KPAIRNC: the bond-frame member of KPAIRNCMF. The build's integrals are in the molecular
/// frame, where the orbital's coefficients take no turn and the two coincide.
void KPAIRNC(GridJkBuild& build, GridTask& task, int a, int b, std::size_t orbital_from);

/// KSELFOP: KSELF for density h alone (1-based slot).
void KSELFOP(GridJkBuild& build, GridTask& task, int a, int h);
/// KPAIRMFOP: the exchange intermediates of both atoms of the pair (a, b) for density h alone.
/// These one-density forms cannot merge a near pair's Coulomb potential into the exchange side:
/// with `merge_flag` (jk_merge_flag, set by the pair's Coulomb step) they write "jkflag 1 in
/// kapirop" list-directed and end the run through SPLAT, without the fatal-error notice.
void KPAIRMFOP(GridJkBuild& build, GridTask& task, int a, int b, int h, bool merge_flag = false);
/// KPAIRMF2OP: those of atom a alone from atom b, density h; the same stop on `merge_flag`.
void KPAIRMF2OP(GridJkBuild& build, GridTask& task, int a, int b, int h, bool merge_flag = false);

/// VORNA1BIG: atom i against every atom for every slot, then its exchange products.
void VORNA1BIG(GridJkBuild& build, GridTask& task, int i, int natoms);
/// VORNAOPBIG: atom i against every atom for the closed- and the open-shell density (slots 1
/// and 2), then its exchange products.
void VORNAOPBIG(GridJkBuild& build, GridTask& task, int i, int natoms);
/// VORNAOP: the open-shell loop of a whole image, each pair j < i once: JPAIR and both atoms'
/// intermediates of both densities, the one-centre terms after the pairs of each atom, and the
/// exchange products of every atom at the end (FINALS).
void VORNAOP(GridJkBuild& build, GridTask& task, int natoms);

/// VORNA2BIG: atom i of the second loop. Without exchange the pairs j > i are left out.
void VORNA2BIG(GridJkBuild& build, GridTask& task, int i, int natoms, bool exchange,
               std::size_t orbital_from);
/// VORNA2: the second loop over every atom of the image.
void VORNA2(GridJkBuild& build, GridTask& task, int natoms, bool exchange, std::size_t orbital_from);

/// The order in which the pair loop of an image visits the atoms: every pair once (VORNA1, the
/// live loop), the open-shell pair of densities (VORNAOP), atom by atom (VORNA1BIG, VORNAOPBIG),
/// the second exchange layout (VORNA2) and its atom-by-atom form (VORNA2BIG). The drivers read
/// the blocks of a grid one at a time, or a superblock at a time, and run each image in one order.
enum class GridLoopOrder { live, open_shell, by_atom, open_shell_by_atom, second, second_by_atom };

/// The values of an image computed before the pair passes (a superblock's R and Q).
struct ResidentValues {
  const GridBlockColumns& r;
  const GridBlockColumns& q;
};

/// The grid build of one block image in `order`: begin_task, values (from `resident` when given),
/// density_products (in the second loops with `orbitals`: empty, or one coefficient column per
/// slot, the one-orbital slots last), the pair loop, products, end_task.
void run_image(GridJkBuild& build, const GridBlockRecord& image, std::span<const GridJkSlot> slots,
               GridLoopOrder order, std::span<const std::span<const double>> orbitals = {},
               const ResidentValues* resident = nullptr);

}  // namespace torvex
