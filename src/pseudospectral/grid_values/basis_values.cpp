#include "pseudospectral/grid_values/basis_values.hpp"

#include <cmath>

#include "basis/basis_view.hpp"
#include "grid_kernels/column_operations.hpp"
#include "integrals/potential/potential_job.hpp"

namespace torvex {

GridBasis::GridBasis(const JobState& job, ShellSet shells) : components_(job_cartesian_components(job)) {
  const BasisView view(job);
  const ShellTable& t = job.shell_table;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    const int count = shells == ShellSet::basis ? t.nsbl(sa) : t.nsbl1(sa);
    blocks_.push_back(view.block_range(a - 1, 1, count));
    centres_.push_back(
        {job.atom_geometry.xyz(sa, 1), job.atom_geometry.xyz(sa, 2), job.atom_geometry.xyz(sa, 3)});
  }
}

GridBasis::GridBasis(std::vector<std::vector<Block>> blocks, std::vector<std::array<double, 3>> centres,
                     const CartesianComponents& components)
    : blocks_(std::move(blocks)), centres_(std::move(centres)), components_(components) {}

namespace {

/// radial(g) = sum_k d_k exp(-a_k r2(g)).
void contracted_radial(std::span<const double> exponents, std::span<const double> coefficients,
                       std::span<const double> r2, std::span<double> radial) {
  for (std::size_t g = 0; g < r2.size(); ++g) radial[g] = 0.0;
  for (std::size_t k = 0; k < exponents.size(); ++k) {
    const double a = exponents[k], d = coefficients[k];
    for (std::size_t g = 0; g < r2.size(); ++g) radial[g] += d * std::exp(-a * r2[g]);
  }
}

/// The Cartesian components of code L (l + 1) times `radial`, into columns first.. of r.
void angular_columns(const CartesianComponents& tables, int L, std::span<const double> dx,
                     std::span<const double> dy, std::span<const double> dz, std::span<const double> radial,
                     MatrixView r, std::size_t first) {
  const auto n = radial.size();
  for (int c = 0; c < components_of_code(L); ++c) {
    const auto& e = tables.exponents[to_size(L)][to_size(c)];
    const double norm = tables.norm[to_size(L)][to_size(c)];
    std::span<double> column = r.column(first + to_size(c));
    for (std::size_t g = 0; g < n; ++g) {
      double v = norm * radial[g];
      for (int p = 0; p < e[0]; ++p) v *= dx[g];
      for (int p = 0; p < e[1]; ++p) v *= dy[g];
      for (int p = 0; p < e[2]; ++p) v *= dz[g];
      column[g] = v;
    }
  }
}

}  // namespace

void block_values(const GridBasis& basis, int atom, int block, const GridPointSet& points, MatrixView r) {
  const Block& b = basis.block(atom, block);
  const auto n = to_size(points.count);
  const auto& c = basis.centre(atom);
  std::array<double, 128> dx{}, dy{}, dz{}, r2{}, radial{};
  for (std::size_t first = 0; first < n; first += dx.size()) {
    const std::size_t m = std::min(dx.size(), n - first);
    for (std::size_t g = 0; g < m; ++g) {
      dx[g] = points.x[first + g] - c[0];
      dy[g] = points.y[first + g] - c[1];
      dz[g] = points.z[first + g] - c[2];
      r2[g] = dx[g] * dx[g] + dy[g] * dy[g] + dz[g] * dz[g];
    }
    const std::span<const double> X(dx.data(), m), Y(dy.data(), m), Z(dz.data(), m), R2(r2.data(), m);
    const std::span<double> radial_part(radial.data(), m);
    MatrixView rows = r.block(first, 0, m, r.columns());
    if (b.is_sp()) {
      contracted_radial(b.exponents, b.coefficients, R2, radial_part);
      angular_columns(basis.components(), 1, X, Y, Z, radial_part, rows, 0);
      contracted_radial(b.p_part_exponents(), b.p_coefficients, R2, radial_part);
      angular_columns(basis.components(), 2, X, Y, Z, radial_part, rows, 1);
    } else {
      contracted_radial(b.exponents, b.coefficients, R2, radial_part);
      angular_columns(basis.components(), b.l + 1, X, Y, Z, radial_part, rows, 0);
    }
  }
}

void weighted_values(ConstMatrixView r, std::span<const double> w, MatrixView q) {
  RGBL(q, r, w);
}

}  // namespace torvex
