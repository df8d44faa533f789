#pragma once

#include <span>

#include "integrals/potential/point_set_driver.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/density_vectors.hpp"

namespace torvex {

// The density blocks of an atom pair taken from the density rows held in memory, in the layout of
// the density pair file: the buffer position of block b of atom i with block c of atom j is
// inden(b, c, i, j), and each stored block holds f D(b, c) by columns, f = 2 where the block also
// stands for its transpose. The SCF-side drivers read their pair densities this way, so that no
// pair file need be read in step with the atom loop.

/// DENTSTDIA: the blocks of the pair (i, j), i > j, from atom i's density row (`row`, laid out
/// by `layout` = BLIND(i)), each doubled. In the bond frame the blocks are turned into the
/// pair's frame as the pair file's writer turns them, so that they meet the diatomic-frame
/// integrals.
void DENTSTDIA(const BuildBlocks& blocks, PotentialFrame frame, int i, int j, std::span<const double> row,
               const AtomRow& layout, const DensityIndex& inden, std::span<double> buffer);

/// DENTSTA: the one-centre blocks of atom i: the blocks c <= b, doubled off the diagonal. The
/// index of one atom names (b, c) and (c, b) alike, so only the stored orientation is copied.
void DENTSTA(const BuildBlocks& blocks, int i, std::span<const double> row, const AtomRow& layout,
             const DensityIndex& inden, std::span<double> buffer);

/// The index of the density pair file that DVECTORM would write for D (blocks with an element
/// of f D above "D matrix.." kept, skipped pairs left out), without writing it.
DensityIndex memory_density_index(const JobState& job, const BuildBlocks& blocks, ConstMatrixView D);

/// The pair density of (i, j), j <= i, from atom i's density row by DENTSTDIA or DENTSTA, with the
/// index of `inden`: what RDDENV would have read for the pair.
PairDensity row_pair_density(const BuildBlocks& blocks, PotentialFrame frame, int i, int j,
                             std::span<const double> row, const DensityIndex& inden);

}  // namespace torvex
