#pragma once

#include <array>
#include <vector>

namespace torvex::reference {

/// One term d r^(n-2) exp(-zeta r^2) of a radial potential.
struct PotentialTerm {
  int power;
  double exponent;
  double coefficient;
};

/// A semilocal core potential about `centre`: the local function and, for l = 0..L-1, the
/// projected functions U_l - U_L.
struct CorePotential {
  std::array<double, 3> centre{};
  std::vector<PotentialTerm> local;
  std::vector<std::vector<PotentialTerm>> semilocal;
};

/// A contracted Cartesian shell: every component x^a y^b z^c (a + b + c = l) about `centre`, in
/// the given order, times sum_k c_k exp(-alpha_k r^2); no normalisation is applied.
struct QuadShell {
  std::array<double, 3> centre{};
  std::vector<std::array<int, 3>> components;
  std::vector<double> exponents;
  std::vector<double> coefficients;
};

/// Grid sizes: radial Gauss-Legendre panels of width `panel` out to `radius`, `radial_points`
/// per panel; `polar` Gauss-Legendre points in cos(theta) and 2 `polar` points in phi.
struct QuadratureGrid {
  double radius = 14.0;
  double panel = 0.5;
  int radial_points = 16;
  double inner_radius = 0;  // panels of width `inner_panel` below it, for steep potentials
  double inner_panel = 0.02;
  int polar = 40;
};

/// <a_i | U | b_j> for every component pair (row i of `a`, column j of `b`, row-major
/// result[i][j]), by radial times angular quadrature about the potential's centre: the local
/// function times a b over all space, plus, for each l, the radial integral of U_l(r) times the
/// sum over m of the projections of a and b on Y(l, m) over the sphere of radius r.
std::vector<std::vector<double>> ecp_matrix_by_quadrature(const CorePotential& potential, const QuadShell& a,
                                                          const QuadShell& b, const QuadratureGrid& grid = {},
                                                          bool local = true, bool semilocal = true);

/// The n Gauss-Legendre nodes and weights on [-1, 1].
void gauss_legendre(int n, std::vector<double>& nodes, std::vector<double>& weights);

}  // namespace torvex::reference
