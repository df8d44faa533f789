/*
 * Integrates a core potential between two Cartesian shells numerically, as a check independent of
 * analytic formulas. Gauss-Legendre rules supply the radial points in each panel and the polar
 * angles. At every radius the shells are evaluated over a fixed set of directions; the local part
 * is summed point by point, while the semilocal part first gathers projections on the harmonics
 * and multiplies them once the sphere is complete.
 */
#include "support/ecp_quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace torvex::reference {

void gauss_legendre(int n, std::vector<double>& nodes, std::vector<double>& weights) {
  nodes.assign(n, 0);
  weights.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    // A starting guess close to the i-th root, largest first. For n = 2 and i = 0 it is cos(54
    // degrees) = 0.588, and Newton steps lead to 0.577.
    double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
    double derivative = 1;
    // Rounding can keep the step above the tolerance, so the count also bounds the loop.
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      // Uses P_n and P_(n-1) from the recurrence. The division needs x off the end points, which
      // holds for the roots, all inside (-1, 1).
      derivative = n * (x * p1 - p0) / (x * x - 1);
      const double step = p1 / derivative;
      x -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    nodes[i] = x;
    weights[i] = 2 / ((1 - x * x) * derivative * derivative);
  }
}

namespace {

double radial_potential(const std::vector<PotentialTerm>& terms, double r) {
  double u = 0;
  // For powers below 2 this grows without bound towards r = 0. Gauss nodes lie inside their panel,
  // so r is never zero, and the r * r in the radial weight offsets the growth.
  for (const auto& t : terms) u += t.coefficient * std::pow(r, t.power - 2) * std::exp(-t.exponent * r * r);
  return u;
}

// Orthonormal real harmonics through the associated Legendre functions: for each l <= lmax the
// 2l+1 values at (cos theta, phi).
std::vector<double> real_harmonics(int lmax, double c, double phi) {
  // Values are appended by l, then m from -l to l, so (l, m) sits at l * l + l + m. The projection
  // sums rely on this order.
  std::vector<double> y;
  const double s = std::sqrt(std::max(0.0, 1 - c * c));
  // P[l][m] without the Condon-Shortley phase.
  std::vector<std::vector<double>> p(lmax + 1, std::vector<double>(lmax + 1, 0));
  p[0][0] = 1;
  // The diagonal comes first, then the entries just below it, because the recurrence in l needs
  // two earlier values for the same m.
  for (int m = 1; m <= lmax; ++m) p[m][m] = p[m - 1][m - 1] * (2 * m - 1) * s;
  for (int m = 0; m < lmax; ++m) p[m + 1][m] = (2 * m + 1) * c * p[m][m];
  for (int m = 0; m <= lmax; ++m)
    for (int l = m + 2; l <= lmax; ++l)
      p[l][m] = ((2 * l - 1) * c * p[l - 1][m] - (l + m - 1) * p[l - 2][m]) / (l - m);
  for (int l = 0; l <= lmax; ++l)
    for (int m = -l; m <= l; ++m) {
      const int k = std::abs(m);
      double ratio = 1;  // (l-k)!/(l+k)!
      // For l = 2 and k = 1 this divides by 2 and 3, giving 1!/3! = 1/6; for k = 0 it leaves 1.
      for (int i = l - k + 1; i <= l + k; ++i) ratio /= i;
      double n = std::sqrt((2 * l + 1) / (4 * std::numbers::pi) * ratio);
      if (k > 0) n *= std::sqrt(2.0);
      const double angular = m > 0 ? std::cos(k * phi) : (m < 0 ? std::sin(k * phi) : 1.0);
      y.push_back(n * p[l][k] * angular);
    }
  return y;
}

// All components of a shell at one point.
void shell_values(const QuadShell& shell, const std::array<double, 3>& point, std::vector<double>& values) {
  const double d[3] = {point[0] - shell.centre[0], point[1] - shell.centre[1], point[2] - shell.centre[2]};
  const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double radial = 0;
  for (std::size_t k = 0; k < shell.exponents.size(); ++k)
    radial += shell.coefficients[k] * std::exp(-shell.exponents[k] * r2);
  // Powers 0 to 4 are tabulated, so no component may have an exponent above 4.
  double power[3][5];
  for (int axis = 0; axis < 3; ++axis) {
    power[axis][0] = 1;
    for (int e = 1; e < 5; ++e) power[axis][e] = power[axis][e - 1] * d[axis];
  }
  for (std::size_t i = 0; i < shell.components.size(); ++i) {
    const auto& p = shell.components[i];
    values[i] = power[0][p[0]] * power[1][p[1]] * power[2][p[2]] * radial;
  }
}

}  // namespace

std::vector<std::vector<double>> ecp_matrix_by_quadrature(const CorePotential& potential, const QuadShell& a,
                                                          const QuadShell& b, const QuadratureGrid& grid,
                                                          bool local, bool semilocal) {
  const std::size_t na = a.components.size(), nb = b.components.size();
  std::vector<std::vector<double>> result(na, std::vector<double>(nb, 0));
  // Without projected functions lmax is -1 and harmonics is 0, so the projection loops do nothing.
  const int lmax = static_cast<int>(potential.semilocal.size()) - 1;
  const int harmonics = (lmax + 1) * (lmax + 1);

  std::vector<double> rx, rw, cx, cw;
  gauss_legendre(grid.radial_points, rx, rw);
  gauss_legendre(grid.polar, cx, cw);
  const int azimuthal = 2 * grid.polar;
  struct Direction {
    std::array<double, 3> u;
    double weight;
    std::vector<double> y;
  };
  // Directions and harmonics do not depend on the radius and are computed once. The weights add up
  // to 4 pi: the polar weights sum to 2 and the azimuthal ones to 2 pi.
  std::vector<Direction> directions;
  for (int i = 0; i < grid.polar; ++i)
    for (int j = 0; j < azimuthal; ++j) {
      const double phi = 2 * std::numbers::pi * (j + 0.5) / azimuthal, s = std::sqrt(1 - cx[i] * cx[i]);
      directions.push_back({{s * std::cos(phi), s * std::sin(phi), cx[i]},
                            cw[i] * 2 * std::numbers::pi / azimuthal,
                            lmax >= 0 ? real_harmonics(lmax, cx[i], phi) : std::vector<double>{}});
    }

  std::vector<double> va(na), vb(nb), pa(na * harmonics), pb(nb * harmonics);
  std::vector<std::pair<double, double>> panels;  // start, width
  const int inner = static_cast<int>(std::lround(grid.inner_radius / grid.inner_panel));
  panels.reserve(static_cast<std::size_t>(std::max(inner, 0)));
  for (int p = 0; p < inner; ++p) panels.push_back({p * grid.inner_panel, grid.inner_panel});
  const double outer_start = inner * grid.inner_panel;
  // Panel counts are rounded, so the grid may end slightly off the radius. With radius 14, panel
  // 0.5 and inner panels up to 0.1, 27.8 becomes 28 and the end is 14.1.
  const int outer = static_cast<int>(std::lround((grid.radius - outer_start) / grid.panel));
  for (int p = 0; p < outer; ++p) panels.push_back({outer_start + p * grid.panel, grid.panel});
  for (const auto& [start, width] : panels)
    for (int k = 0; k < grid.radial_points; ++k) {
      // Maps the node from [-1, 1] into the panel; the weight carries half the width and the r * r
      // of the volume element.
      const double r = start + width * 0.5 * (rx[k] + 1), wr = width * 0.5 * rw[k] * r * r;
      const double u_local = local ? radial_potential(potential.local, r) : 0.0;
      // Projections belong to a single sphere, so they must start from zero at each radius.
      std::fill(pa.begin(), pa.end(), 0);
      std::fill(pb.begin(), pb.end(), 0);
      for (const auto& d : directions) {
        const std::array<double, 3> point{potential.centre[0] + r * d.u[0], potential.centre[1] + r * d.u[1],
                                          potential.centre[2] + r * d.u[2]};
        shell_values(a, point, va);
        shell_values(b, point, vb);
        if (local)
          for (std::size_t i = 0; i < na; ++i)
            for (std::size_t j = 0; j < nb; ++j) result[i][j] += wr * d.weight * u_local * va[i] * vb[j];
        if (semilocal)
          for (int h = 0; h < harmonics; ++h) {
            for (std::size_t i = 0; i < na; ++i) pa[i * harmonics + h] += d.weight * d.y[h] * va[i];
            for (std::size_t j = 0; j < nb; ++j) pb[j * harmonics + h] += d.weight * d.y[h] * vb[j];
          }
      }
      if (!semilocal) continue;
      // Runs only after all directions are in, as it needs products of complete projections. For l
      // = 1 the sum covers h = 1 to 3.
      for (int l = 0; l <= lmax; ++l) {
        const double u = radial_potential(potential.semilocal[l], r);
        for (std::size_t i = 0; i < na; ++i)
          for (std::size_t j = 0; j < nb; ++j) {
            double sum = 0;
            for (int h = l * l; h < (l + 1) * (l + 1); ++h)
              sum += pa[i * harmonics + h] * pb[j * harmonics + h];
            result[i][j] += wr * u * sum;
          }
      }
    }
  return result;
}

}  // namespace torvex::reference
