/*
 * Builds the density products of a block image, through the occupied orbitals when the switches
 * allow it, otherwise from the density matrix. QD makes that choice once and passes it on as
 * `small` to the SIGMAS calls and the merges. RCC does the orbital route in two matrix products.
 * The products are kept in the BlockMemory that all steps share, so the order of the steps
 * matters.
 */
#include "pseudospectral/scf_side/block_products.hpp"

#include <algorithm>
#include <vector>

#include "grid_kernels/density_pair_kernels.hpp"
#include "numerics/blas.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

namespace {

// An exclusive bound: 799 functions can take the orbital path, 800 cannot.
constexpr int largest_orbital_basis = 800;

}  // namespace

bool qd_orbital_path(const QdSwitches& s) {
  return s.densities == 1 && !s.density_word_is_one && !s.incremental && s.nbf < largest_orbital_basis &&
         s.hamiltonian_switch <= 0 && s.exchange_level != -1;
}

// Computes Y = R C C^T as (R C) C^T, so the full density matrix is never formed; no occupation
// factor is applied. Needs npts <= block_rows, the leading dimension of W.
void RCC(const GridBasisSet& basis, const GridBlockColumns& r, const std::vector<std::vector<int>>& levels,
         ConstMatrixView occupied, double cutoff, int npts, int lambda, BlockMemory& memory) {
  const int orbitals = static_cast<int>(occupied.columns());
  const int ld = static_cast<int>(occupied.leading_dimension());
  const auto taken = [&](int a, int b) { return levels[to_size(a)][to_size(b)] >= lambda; };
  // W(g, k) = sum_nu R_nu(g) C_nu,k.
  WorkArray<double> W("tmprcc  ", to_size(block_rows) * to_size(std::max(orbitals, 1)));
  // If the screening below drops every block, W is still read in the second pass and must then be
  // zero.
  std::fill(W.data(), W.data() + W.size(), 0.0);
  double beta = 0.0;
  for (int a = 0; a < r.atoms(); ++a)
    for (int b = 0; b < r.blocks(a); ++b) {
      // has() is tested before maximum() is asked for. A block whose maximum equals the cutoff is
      // kept.
      if (!taken(a, b) || !r.has(a, b) || r.maximum(a, b) < cutoff) continue;
      const Block& block = basis.atoms[to_size(a)].shells[to_size(b)].block;
      SGEMM("n", "n", npts, orbitals, block.functions(), 1.0, r.get(a, b).data(), block_rows,
            &occupied(to_size(block.first_function), 0), ld, beta, W.data(), block_rows);
      beta = 1.0;
    }
  // Y_mu(g) = sum_k W(g, k) C_mu,k for every block of the level.
  for (int a = 0; a < r.atoms(); ++a)
    for (int b = 0; b < r.blocks(a); ++b) {
      // No cutoff here: a function negligible on these points can still have a sizeable product
      // through its orbital coefficients.
      if (!taken(a, b)) continue;
      const Block& block = basis.atoms[to_size(a)].shells[to_size(b)].block;
      const MatrixView y = memory.NEWBLK(a + 1, b + 1, lambda + 2, block.functions(), npts, true);
      SGEMM("n", "t", npts, block.functions(), orbitals, 1.0, W.data(), block_rows,
            &occupied(to_size(block.first_function), 0), ld, 0.0, y.data(), block_rows);
    }
}

void QD(const DensityProductImage& image, const GridBasisSet& basis, ConstMatrixView density,
        ConstMatrixView second, ConstMatrixView occupied, const QdSwitches& switches, double cutoff, int npts,
        BlockMemory& memory) {
  const bool small = qd_orbital_path(switches) && occupied.columns() > 0;
  if (small) {
    RCC(basis, image.r, image.levels, occupied, cutoff, npts, 1, memory);
    // Level 2 is a subset of level 1, since `taken` tests >= lambda. Its blocks are stored a
    // second time, under 4 instead of 3.
    if (image.class_word == 2) RCC(basis, image.r, image.levels, occupied, cutoff, npts, 2, memory);
  }
  const int natoms = image.r.atoms();
  // The merges of one density's products, keyed atom + off.
  const auto merge = [&](int off) {
    for (int c = 1; c <= natoms; ++c) {
      const std::span<const int> functions = image.functions[to_size(c - 1)];
      CPRC2OP(memory, c, off, functions, npts, 7, 6);
      if (small) continue;
      CPRC2OP(memory, c, off, functions, npts, 4, 3);
      CPRC2OP(memory, c, off, functions, npts, 7, 4);
      CPRC2OP(memory, c, off, functions, npts, 6, 3);
    }
  };
  for (int c = 1; c <= natoms; ++c) SIGMAS(memory, image, density, c, small, npts);
  merge(0);
  // The orbital path requires hamiltonian_switch <= 0, so it always returns here and `small` is
  // false below.
  if (switches.hamiltonian_switch <= 0 || switches.second_density_off) return;
  for (int c = 1; c <= natoms; ++c) SIGMASOP(memory, image, second, c, small, npts);
  // The offset keeps the two densities apart: with three atoms the second uses keys 4 to 6, while
  // the function lists still go by atom.
  merge(natoms);
}

}  // namespace torvex
