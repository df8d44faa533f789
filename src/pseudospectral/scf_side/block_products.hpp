#pragma once

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

namespace torvex {

// The SCF side's density products of one grid-block image: Y_mu(g) = sum_nu D_mu,nu R_nu(g) for
// the functions mu of every basis block, kept as kind 3 + offset of (atom, block) in the block
// memory, as the live build keeps them.

/// What QD reads to choose its path.
struct QdSwitches {
  int densities = 1;                 // nham
  bool density_word_is_one = false;  // the first word of the driver's density argument, as an integer, is 1
  bool incremental = false;          // iupdat = 1: the previous orbitals' products are subtracted
  int hamiltonian_switch = 0;        // the Hamiltonian switch word of hamiltonian_switches
  int exchange_level = 0;            // kcor
  int nbf = 0;
};

/// Whether QD forms the products through the occupied orbitals (RCC): one density, its first
/// word not 1, no incremental build, fewer than 800 functions, no Hamiltonian switch and kcor not
/// -1. The small path is taken only when RCC runs; otherwise, with several densities, the products
/// of the other atoms would never be made.
bool qd_orbital_path(const QdSwitches& switches);

/// RCC: Y_mu(g) = sum_k (sum_nu R_nu(g) C_nu,k) C_mu,k over the occupied orbitals k (the columns
/// of C, nbf rows), into kind `kind` of every basis block; blocks without R or whose largest
/// value is below `cutoff` (keycut 16) give nothing to the sum. Two products through BLAS.
void RCC(const GridBasisSet& basis, const GridBlockColumns& r, ConstMatrixView occupied, double cutoff,
         int npts, int kind, BlockMemory& memory);

/// QD: the products of one density into kind 3 + `kind_offset`, by RCC from the occupied orbitals
/// (D = C C^T) when qd_orbital_path says so, else block pair by block pair from D.
void QD(const GridBasisSet& basis, const GridBlockColumns& r, ConstMatrixView density,
        ConstMatrixView occupied, const QdSwitches& switches, int kind_offset, int npts, BlockMemory& memory);

}  // namespace torvex
