#pragma once

#include "integrals/potential/frame_rotation.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/scf_side/shell_sizes.hpp"

namespace torvex {

// The moves of one atom's per-shell blocks in the block memory: block (key, s + 1, kind) holds
// nf(a, s) columns of npts points. `shells` says which shells a move visits (ShellPass); a move
// that runs over the ordinary shells only is given their levels and functions alone. A block
// taken fresh is not cleared: the move overwrites it.

/// The first index of the exchange blocks of atom a (1-based) for density h by the exchange
/// layout p (jk_print_settings.exchange_layout): (2 - p) a + (p - 1) h, that is a when p = 1 and
/// h when p = 2. With `per_density` (an open-shell Hamiltonian switch set and int_options(412)
/// other than 412) CNTONI and SUMMIT take (h - 1) natom + a instead.
int exchange_block_key(int layout, int a, int h, int natoms = 0, bool per_density = false);

/// CNTONI: block (key, s, kto) += block (key, s, kfrom) for every passing shell that has the
/// source; a copy into a fresh block where the target is missing.
void CNTONI(BlockMemory& memory, int key, const ShellPass& shells, int npts, int kfrom, int kto);

/// CNTODI: a fresh block (a, s, kto) holding a copy of block (a, s, kfrom), for every passing
/// shell that has the source. An older target entry is replaced; its pages stay with their pool.
void CNTODI(BlockMemory& memory, int a, const ShellPass& shells, int npts, int kto, int kfrom);

/// TNTODI: as CNTODI, the copy turned into the pair's bond frame (GXBTD): out = in T(nf)^T;
/// s shells are copied unchanged.
void TNTODI(BlockMemory& memory, int a, const ShellPass& shells, int npts, int kto, int kfrom,
            const PairRotation& rotation);

/// TDITON: block (key, s, kto) = block (key, s, kfrom) turned back into the molecular frame
/// (GXBTM, out = in T(nf)) where the target is missing, else added so turned (GXBTMI).
void TDITON(BlockMemory& memory, int key, const ShellPass& shells, int npts, int kfrom, int kto,
            const PairRotation& rotation);

/// IGEN0T: forget the blocks (a, s, kind) of the `shells` shells of atom a; the pages stay.
void IGEN0T(BlockMemory& memory, int kind, int a, int shells);
/// IGEN0TX: the same for the key of atom a and density h by the exchange layout.
void IGEN0TX(BlockMemory& memory, int kind, int layout, int a, int h, int shells);

}  // namespace torvex
