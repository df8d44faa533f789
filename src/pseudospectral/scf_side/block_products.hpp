#pragma once

#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_columns.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

namespace torvex {

// The SCF side's density products of one grid-block image, kept in the block memory by (atom,
// block, kind) as the live build's per-block products are: for the functions nu of block h of atom
// c, Y_nu(g) = sum_mu X_mu(g) D_mu,nu with X the values R (or Q) of the blocks mu,
//   kind 6 (7): mu on atom c, the pair on class level 1 (2); kind 3 (4): mu on the other atoms;
//   kind 5 (8): from the first-class Q of the other atoms (of atom c), on a grid of two classes.
// After the merges kind 3 holds the complete product, kind 4 its level-2 part, kind 6 the own
// atom's; the second density's products sit under atom + natom.

/// What QD reads to choose its path.
struct QdSwitches {
  int densities = 1;                 // nham
  bool density_word_is_one = false;  // the first word of the driver's density argument, as an integer, is 1
  bool incremental = false;          // iupdat = 1: the previous orbitals' products are subtracted
  int hamiltonian_switch = 0;        // the Hamiltonian switch word of hamiltonian_switches
  int exchange_level = 0;            // kcor
  int nbf = 0;
  bool second_density_off = false;  // int_options(412) holds its own number
};

/// Whether QD forms the products through the occupied orbitals (RCC): one density, its first
/// word not 1, no incremental build, fewer than 800 functions, no Hamiltonian switch and kcor not
/// -1. The small path is taken only when RCC runs; otherwise, with several densities, the products
/// of the other atoms would never be made.
bool qd_orbital_path(const QdSwitches& switches);

/// RCC: kind 2 + lambda of every block mu of class level >= lambda, Y_mu(g) = sum_k (sum_nu R_nu(g)
/// C_nu,k) C_mu,k over the occupied orbitals k (the columns of C, nbf rows) and the blocks nu of
/// level >= lambda with R whose largest value reaches `cutoff` (keycut 16). Two products through
/// BLAS, the first into "tmprcc  " (128 x orbitals). `levels` 0-based by atom and block.
void RCC(const GridBasisSet& basis, const GridBlockColumns& r, const std::vector<std::vector<int>>& levels,
         ConstMatrixView occupied, double cutoff, int npts, int lambda, BlockMemory& memory);

/// QD: the products of one image (SIGMAS for every atom, then the merges 7 into 6 and, but on the
/// small path, 4 into 3, 7 into 4, 6 into 3). On the small path (qd_orbital_path, with C given)
/// the products of the other atoms come whole from the occupied orbitals instead (RCC: kind 3, and
/// kind 4 on a grid of two classes). With the Hamiltonian switch positive and int_options(412) not
/// its own number, the same for `second` under atom + natom (SIGMASOP, CPRC2OP).
void QD(const DensityProductImage& image, const GridBasisSet& basis, ConstMatrixView density,
        ConstMatrixView second, ConstMatrixView occupied, const QdSwitches& switches, double cutoff, int npts,
        BlockMemory& memory);

}  // namespace torvex
