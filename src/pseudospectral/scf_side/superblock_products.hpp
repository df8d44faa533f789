#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/scf_side/fitted_density.hpp"
#include "pseudospectral/scf_side/orbital_values.hpp"

namespace torvex {

// The products of the densities with R and Q for every grid block of a superblock, kept side by
// side in resident arrays instead of the paged block memory of one image.

/// The per-block products: two tables (other atoms' contributions, the own atom's) of the
/// position of each (atom, block, grid block, word) in the resident array of its (table, word),
/// 0 while unwritten. Word h is Y_nu = sum_mu R_mu D_mu,nu of density h (h = 1, 2), h + 2 its part
/// from pairs of two second-class blocks, h + 4 (QD)_nu = f_nu sum_mu Q_mu D_mu,nu over the
/// first-class mu. A resident array holds nbf columns of 128 per grid block: block j of atom a in
/// grid block i at ((i - 1) nbf + f0(a, j)) 128. Atoms and blocks 0-based, grid blocks and words
/// 1-based.
class SuperblockProducts {
 public:
  enum Table { others = 0, own = 1 };
  static constexpr int words = 6;
  SuperblockProducts(const GridBasisSet& basis, int blocks);
  std::int64_t& table(Table t, int a, int j, int i, int w);
  bool has(Table t, int a, int j, int i, int w) { return table(t, a, j, i, w) != 0; }
  /// The columns of (a, j) in grid block i (npts rows), placed (and cleared) at the first use
  /// when `place`.
  MatrixView columns(Table t, int a, int j, int i, int w, int npts, bool place = false);

 private:
  const GridBasisSet& basis_;
  int nbf_ = 0, blocks_, most_blocks_ = 0;
  std::vector<std::int64_t> tables_;
  std::vector<std::vector<double>> arrays_;
};

/// SIGMASBIG: the products of density h for the blocks of atom c (0-based) in grid block i:
/// R D from every atom (the own atom's into `own`), pairs screened by Rmax Davg against
/// `screen` (keycut 16), and on a grid of two classes their second-class part and Q D (screened
/// by Qmax Davg), the own atom's Q D merged into the others'.
void SIGMASBIG(const FittedDensityImage& image, int h, int c, int i, ConstMatrixView density, double screen,
               SuperblockProducts& products);
/// CPRC2BIG: for every block of atom c, (to, wto) += (from, wfrom) of grid block i; an absent
/// source does nothing, an absent destination is placed as a copy.
void CPRC2BIG(SuperblockProducts& products, int c, int i, SuperblockProducts::Table from, int wfrom,
              SuperblockProducts::Table to, int wto, int npts, const GridBasisSet& basis);
/// QDBIG: QD for atom c and grid block i in superblock storage, for each density (h = 1, 2):
/// SIGMASBIG, then the merges that leave in the others' table word h the whole R D, word h + 2
/// the second-class part of all atoms, and in the own table the own atom's.
void QDBIG(const FittedDensityImage& image, int c, int i, std::span<const ConstMatrixView> densities,
           double screen, SuperblockProducts& products);

/// RCATB: RCAT into word w of orbital slot k of grid block i: overwritten at the first product,
/// then added to.
void RCATB(const OrbitalSource& source, int c, int k, int level, int w, int i, ConstMatrixView C,
           const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff, int npts,
           SuperblockVectors& vectors);
/// RCQCBIG: RCQC into words 1 (R, first class), 2 (R, second class), 3 (Q, first class) of every
/// orbital slot of grid block i, the second-class values then added into word 1; with the
/// previous orbitals (`previous` has columns) the same into words 4, 5, 6.
void RCQCBIG(const OrbitalSource& r, const OrbitalSource& q, int i, ConstMatrixView C,
             const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, ConstMatrixView previous,
             const OrbitalAtomMaxima* previous_cmax, double cutoff, int npts, SuperblockVectors& vectors);

}  // namespace torvex
