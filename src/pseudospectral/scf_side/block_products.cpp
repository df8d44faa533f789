#include "pseudospectral/scf_side/block_products.hpp"

#include <vector>

#include "grid_kernels/density_pair_kernels.hpp"
#include "numerics/blas.hpp"

namespace torvex {

namespace {

constexpr int kind_density_product = 3;
constexpr int largest_orbital_basis = 800;

}  // namespace

bool qd_orbital_path(const QdSwitches& s) {
  return s.densities == 1 && !s.density_word_is_one && !s.incremental && s.nbf < largest_orbital_basis &&
         s.hamiltonian_switch <= 0 && s.exchange_level != -1;
}

void RCC(const GridBasisSet& basis, const GridBlockColumns& r, ConstMatrixView occupied, double cutoff,
         int npts, int kind, BlockMemory& memory) {
  const int orbitals = static_cast<int>(occupied.columns());
  const int ld = static_cast<int>(occupied.leading_dimension());
  // W(g, k) = sum_nu R_nu(g) C_nu,k.
  std::vector<double> W(to_size(block_rows) * to_size(std::max(orbitals, 1)), 0.0);
  double beta = 0.0;
  for (int a = 0; a < r.atoms(); ++a)
    for (int b = 0; b < r.blocks(a); ++b) {
      if (!r.has(a, b) || r.maximum(a, b) < cutoff) continue;
      const Block& block = basis.atoms[to_size(a)].shells[to_size(b)].block;
      SGEMM("n", "n", npts, orbitals, block.functions(), 1.0, r.get(a, b).data(), block_rows,
            &occupied(to_size(block.first_function), 0), ld, beta, W.data(), block_rows);
      beta = 1.0;
    }
  // Y_mu(g) = sum_k W(g, k) C_mu,k for every block.
  for (int a = 0; a < r.atoms(); ++a)
    for (int b = 0; b < r.blocks(a); ++b) {
      const Block& block = basis.atoms[to_size(a)].shells[to_size(b)].block;
      const MatrixView y = memory.NEWBLK(a + 1, b + 1, kind, block.functions(), npts, true);
      SGEMM("n", "t", npts, block.functions(), orbitals, 1.0, W.data(), block_rows,
            &occupied(to_size(block.first_function), 0), ld, 0.0, y.data(), block_rows);
    }
}

void QD(const GridBasisSet& basis, const GridBlockColumns& r, ConstMatrixView density,
        ConstMatrixView occupied, const QdSwitches& switches, int kind_offset, int npts,
        BlockMemory& memory) {
  const int kind = kind_density_product + kind_offset;
  if (qd_orbital_path(switches) && occupied.columns() > 0) {
    RCC(basis, r, occupied, 0.0, npts, kind, memory);
    return;
  }
  for (int a = 0; a < r.atoms(); ++a)
    for (int b = 0; b < r.blocks(a); ++b) {
      const Block& target = basis.atoms[to_size(a)].shells[to_size(b)].block;
      const MatrixView y = memory.NEWBLK(a + 1, b + 1, kind, target.functions(), npts, false);
      for (int c = 0; c < r.atoms(); ++c)
        for (int e = 0; e < r.blocks(c); ++e) {
          if (!r.has(c, e)) continue;
          const Block& source = basis.atoms[to_size(c)].shells[to_size(e)].block;
          RDBL(y, r.get(c, e).block(0, 0, to_size(npts), to_size(source.functions())),
               density.block(to_size(source.first_function), to_size(target.first_function),
                             to_size(source.functions()), to_size(target.functions())));
        }
    }
}

}  // namespace torvex
