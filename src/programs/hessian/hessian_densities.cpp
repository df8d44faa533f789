#include "programs/hessian/hessian_densities.hpp"

#include <algorithm>

namespace torvex {

namespace {

std::size_t sz(int i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

void density_block(const HessianOrbitals& o, DensityWeight weight, int a, int b, double f, MatrixView p,
                   bool zero_all) {
  if (zero_all)
    for (std::size_t j = 0; j < p.columns(); ++j) std::ranges::fill(p.column(j), 0.0);
  const int nocc = static_cast<int>(o.c.columns());
  const int row0 = o.atom_offset[sz(a)], rows = o.atom_functions[sz(a)];
  const int col0 = b >= 0 ? o.atom_offset[sz(b)] : 0;
  const int cols = b >= 0 ? o.atom_functions[sz(b)] : static_cast<int>(o.c.rows());
  if (weight == DensityWeight::lagrangian && o.shells == 1) weight = DensityWeight::energy;

  // Y(i, k) = the weighted row i of atom a for orbital k; then P = f Y C(cols)^T.
  std::vector<double> y(sz(rows) * sz(nocc), 0.0);
  for (int k = 0; k < nocc; ++k)
    for (int i = 0; i < rows; ++i) {
      const double cik = o.c(sz(row0 + i), sz(k));
      double value = 0.0;
      switch (weight) {
        case DensityWeight::unit:
          value = cik;
          break;
        case DensityWeight::energy:
          value = o.energies[sz(k)] * cik;
          break;
        case DensityWeight::occupation:
          value = o.occupation[sz(o.shell_of[sz(k)] - 1)] * cik;
          break;
        case DensityWeight::unit_core:
          value = (k < o.core_orbitals ? 2.0 : 1.0) * cik;
          break;
        case DensityWeight::energy_core:
          value = (k < o.core_orbitals ? 2.0 : 1.0) * o.energies[sz(k)] * cik;
          break;
        case DensityWeight::lagrangian:
          for (int m = 0; m < nocc; ++m) value += o.c(sz(row0 + i), sz(m)) * o.lagrangian(sz(m), sz(k));
          break;
      }
      y[sz(i) + sz(rows) * sz(k)] = value;
    }
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) {
      double sum = 0.0;
      for (int k = 0; k < nocc; ++k) sum += y[sz(i) + sz(rows) * sz(k)] * o.c(sz(col0 + j), sz(k));
      p(sz(i), sz(j)) = f * sum;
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
