#pragma once

#include <memory>
#include <span>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/basis_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"

// The grid part of a pseudospectral J/K build, one grid-block image at a time. With R the basis
// values and Q the fitting columns at the points g, and A_mn(g) = <m| 1/|r - g| |n>:
//   u(g) = sum_mn D_mn A_mn(g),             J_kl += sum_g Q_k(g) u(g) R_l(g),
//   Y_n(g) = sum_m D_nm R_m(g),             O_l(g) = sum_n A_ln(g) Y_n(g),
//                                           K_kl += sum_g Q_k(g) O_l(g).
// The products are formed only for block pairs whose block set number on the Q side is at least
// that on the R side: J and K are left in half form, which complete_half_form finishes.
namespace torvex {

/// The potential integrals of the block pairs of one atom pair at the points of a grid block.
class PairPotentials {
 public:
  virtual ~PairPotentials() = default;
  /// The points of the next block.
  virtual void set_points(const GridBlockRecord& block) = 0;
  /// A of the atom pair (i, j), j <= i, 0-based; `block_pair` then gives its columns.
  virtual void compute(int i, int j) = 0;
  /// A(g, c + ni d) for function c of block bi of atom i and d of block bj of atom j (bj <= bi
  /// when i == j): npts rows, ni nj columns; no columns when the pair was screened out.
  virtual ConstMatrixView block_pair(int bi, int bj) const = 0;
};

/// A part of the Coulomb potential that the pair potentials leave out (the multipole far field):
/// added to the potential u of Hamiltonian h at the points of the current block image, before
/// the products.
class CoulombPotentialPart {
 public:
  virtual ~CoulombPotentialPart() = default;
  virtual void add(int hamiltonian, std::span<double> u) const = 0;
};

/// One density of a build and where its J and K go: the nbf x nbf symmetric density, its
/// density slot (the Hamiltonian, first index of its per-point vectors), the offset of its block
/// kinds (density products 3 + offset, exchange intermediates 9 + offset, 0..5), and the half-form
/// accumulators (nbf x nbf; a view of no columns when that matrix is not wanted).
struct GridJkSlot {
  ConstMatrixView density;
  int hamiltonian = 1;
  int kind_offset = 0;
  MatrixView coulomb;
  MatrixView exchange;
  /// Derivative mode (QJRATG): the pair weights P of the J rows (nbf x nbf) and the gradient the
  /// Coulomb products add to (gradient array 7), half the derivative of sum P_kl J_kl through
  /// the functions k and l; J itself is then not formed.
  ConstMatrixView coulomb_weights;
  Gradient* coulomb_gradient = nullptr;
  /// The same for exchange (QEXATG, gradient array 8): the weights of the K rows; the potentials
  /// must then cover the derivative blocks, whose exchange intermediates the products need.
  ConstMatrixView exchange_weights;
  Gradient* exchange_gradient = nullptr;
};

/// The blocks of the build: each atom's basis block count (the blocks after them are derivative
/// blocks), the parent basis block of every derivative block (-1 for a basis block), and the
/// block set number of every block (a derivative block takes its parent's), all 0-based.
struct GridBlockLayout {
  std::vector<int> basis_blocks;
  std::vector<std::vector<int>> parent;
  std::vector<std::vector<int>> block_set;
  double cart_norm_d = 0;  // the job's d factor, for the gradient assembly
  /// The layout of blocks that are all basis blocks.
  static GridBlockLayout basis_only(std::vector<std::vector<int>> block_sets);
};

/// The per-image pipeline: basis values and Q, density products, the atom-pair loop, and the
/// final products into each slot's J and K.
class GridJkBuild {
 public:
  /// `layout` describes the blocks of `basis`; the R values of a block whose primitives all stay
  /// below `primitive_cutoff` on the points are left out (keycut 7); page_width the columns of a
  /// page of the block memory. The potentials cover the basis blocks.
  GridJkBuild(const GridBasisSet& basis, double primitive_cutoff, GridBlockLayout layout, QSource& q,
              PairPotentials& potentials, int page_width, int nham = 1);

  /// Adds the contribution of one block image to the J and K of every slot.
  void add_block(const GridBlockRecord& block, std::span<const GridJkSlot> slots);
  /// The part of the potential the pair potentials leave out; none when null.
  void set_potential_part(const CoulombPotentialPart* part) { potential_part_ = part; }

 private:
  void basis_values(const GridPointSet& points);
  int atoms() const { return static_cast<int>(basis_.atoms.size()); }
  int blocks(int a) const { return static_cast<int>(basis_.atoms[to_size(a)].shells.size()); }
  const Block& block(int a, int b) const { return basis_.atoms[to_size(a)].shells[to_size(b)].block; }
  /// R or Q of a block on the npts points; no columns when the block has no values here.
  ConstMatrixView values(const GridBlockColumns& columns, int a, int b, int npts) const;
  void density_products(const GridJkSlot& slot, int npts);
  /// One block pair of the atom-pair loop with its potential integrals.
  struct BlockPair {
    int i, bi, j, bj;
    ConstMatrixView a;
    bool diagonal() const { return i == j && bi == bj; }
  };
  void pair_loop(std::span<const GridJkSlot> slots, int npts);
  void coulomb_pair(const GridJkSlot& slot, const BlockPair& pair, int npts);
  void exchange_pair(const GridJkSlot& slot, const BlockPair& pair, bool first, bool second, int npts);
  void final_products(const GridJkSlot& slot, int npts);
  void coulomb_gradient(const GridJkSlot& slot, ConstMatrixView v, int npts);
  void exchange_gradient(const GridJkSlot& slot, int npts);
  /// The blocks of atom a whose exchange intermediates a slot needs: the derivative blocks too
  /// when it forms the exchange gradient.
  int exchange_blocks(const GridJkSlot& slot, int a) const {
    return slot.exchange_gradient != nullptr ? blocks(a) : basis_blocks(a);
  }
  int basis_blocks(int a) const { return layout_.basis_blocks[to_size(a)]; }
  int block_set(int a, int b) const { return layout_.block_set[to_size(a)][to_size(b)]; }

  const GridBasisSet& basis_;
  double primitive_cutoff_;
  GridBlockColumns r_, q_;                    // R and Q of the current image
  std::vector<std::vector<bool>> q_present_;  // Q of the block is not zero on the image
  GridBlockLayout layout_;
  QSource& q_source_;
  PairPotentials& potentials_;
  BlockMemory memory_;
  const CoulombPotentialPart* potential_part_ = nullptr;
};

/// SYMFOCK(0): elements (i, j) and (j, i) both become A(i, j) + A(j, i), halved when functions i
/// and j carry the same block set number.
void complete_half_form(MatrixView a, std::span<const int> function_block_set);

}  // namespace torvex
