/*
 * Builds one atom's rows of a density-like matrix from the occupied orbitals, either against a
 * second atom's functions or against the whole basis. The work sits in density_block; the named
 * functions below it choose the weight, the column range (b = -1 takes the whole basis) and
 * whether the output is cleared first. The product is formed in two steps, weighted rows and then
 * their product with C, so the cost of a weight is paid once and not again for each column. The
 * caller's view must hold at least the requested block, and f carries its sign and scale.
 */
#include "programs/hessian/hessian_densities.hpp"
#include "state/fixed_table.hpp"

#include <algorithm>

namespace torvex {

namespace {}  // namespace

void density_block(const HessianOrbitals& o, DensityWeight weight, int a, int b, double f, MatrixView p,
                   bool zero_all) {
  // The view may be larger than the block, for instance a buffer sized for the largest atom. When
  // this step is left out, entries beyond the block keep what an earlier call put there, so
  // readers must stay inside the block.
  if (zero_all)
    for (std::size_t j = 0; j < p.columns(); ++j) std::ranges::fill(p.column(j), 0.0);
  const int nocc = static_cast<int>(o.c.columns());
  const int row0 = o.atom_offset[to_size(a)], rows = o.atom_functions[to_size(a)];
  const int col0 = b >= 0 ? o.atom_offset[to_size(b)] : 0;
  const int cols = b >= 0 ? o.atom_functions[to_size(b)] : static_cast<int>(o.c.rows());
  // The Lagrangian may be empty when there is one shell, so this switch to orbital energies must
  // come before the loops that would read it.
  if (weight == DensityWeight::lagrangian && o.shells == 1) weight = DensityWeight::energy;

  // Y(i, k) = the weighted row i of atom a for orbital k; then P = f Y C(cols)^T.
  std::vector<double> y(to_size(rows) * to_size(nocc), 0.0);
  for (int k = 0; k < nocc; ++k)
    for (int i = 0; i < rows; ++i) {
      const double cik = o.c(to_size(row0 + i), to_size(k));
      double value = 0.0;
      switch (weight) {
        case DensityWeight::unit:
          value = cik;
          break;
        case DensityWeight::energy:
          value = o.energies[to_size(k)] * cik;
          break;
        case DensityWeight::occupation:
          // shell_of counts from 1, hence the -1: an orbital of shell 2 reads occupation[1].
          value = o.occupation[to_size(o.shell_of[to_size(k)] - 1)] * cik;
          break;
        case DensityWeight::unit_core:
          // With core_orbitals = 3, orbitals k = 0, 1, 2 get 2.0 and those from k = 3 on get 1.0.
          value = (k < o.core_orbitals ? 2.0 : 1.0) * cik;
          break;
        case DensityWeight::energy_core:
          value = (k < o.core_orbitals ? 2.0 : 1.0) * o.energies[to_size(k)] * cik;
          break;
        case DensityWeight::lagrangian:
          for (int m = 0; m < nocc; ++m)
            value += o.c(to_size(row0 + i), to_size(m)) * o.lagrangian(to_size(m), to_size(k));
          break;
      }
      y[to_size(i) + to_size(rows) * to_size(k)] = value;
    }
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) {
      double sum = 0.0;
      for (int k = 0; k < nocc; ++k)
        sum += y[to_size(i) + to_size(rows) * to_size(k)] * o.c(to_size(col0 + j), to_size(k));
      p(to_size(i), to_size(j)) = f * sum;
    }
}

void EWDEN2ND(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::energy, a, b, f, p, true);
}
void EWDEN2NDOP(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::lagrangian, a, b, f, p, false);
}
void DENTALA2ND(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::unit, a, b, f, p, true);
}
void DENTALA2NDOP(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::occupation, a, b, f, p, false);
}
void EWDENALL2ND(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::energy, a, -1, f, w, true);
}
void EWDENALL2NDOP(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::lagrangian, a, -1, f, w, false);
}
void DENTALL2ND(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::unit, a, -1, f, w, true);
}
void DENTALL2NDOP(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::occupation, a, -1, f, w, false);
}
void EWDENUR(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::energy_core, a, b, f, p, true);
}
void DENTALAUR(const HessianOrbitals& o, int a, int b, double f, MatrixView p) {
  density_block(o, DensityWeight::unit_core, a, b, f, p, true);
}
void EWDENALLUR(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::energy_core, a, -1, f, w, true);
}
void DENTALLUR(const HessianOrbitals& o, int a, double f, MatrixView w) {
  density_block(o, DensityWeight::unit_core, a, -1, f, w, true);
}

}  // namespace torvex
