#pragma once

#include <array>
#include <vector>

namespace torvex::reference {

// Plain overlap and kinetic-energy integrals over Cartesian Gaussians, for checking the integral
// code: the binomial expansion of the Gaussian product for the overlap, and the kinetic energy from
// the second derivative of the ket, -1/2 <a| d2/dx2 |b>, expressed by overlaps. Long double throughout.

using Powers = std::array<int, 3>;
using Point = std::array<double, 3>;

/// <x_A^i y_A^j z_A^k exp(-a r_A^2) | x_B^.. exp(-b r_B^2)> of two unnormalised primitives.
double primitive_overlap(const Powers& pa, const Point& A, double a, const Powers& pb, const Point& B,
                         double b);
/// <a| -1/2 nabla^2 |b> of the same primitives.
double primitive_kinetic(const Powers& pa, const Point& A, double a, const Powers& pb, const Point& B,
                         double b);

/// A contracted shell: Cartesian components of angular momentum l (all (l+1)(l+2)/2 of them, in the
/// given order), each normalised with the factor that makes a single primitive of it as normalised as
/// its x^l component; coefficients multiply the plain primitives x^l exp(-a r^2).
struct Shell {
  Point centre{};
  std::vector<Powers> components;
  std::vector<double> exponents;
  std::vector<double> coefficients;
};

/// The factor by which component `p` must be multiplied to have the norm of x^l, l = |p|.
double component_factor(const Powers& p);

/// Overlap and kinetic matrices over the components of `shells` in order, column-major n x n.
struct Matrices {
  int n = 0;
  std::vector<double> overlap;
  std::vector<double> kinetic;
};
Matrices contracted_matrices(const std::vector<Shell>& shells);

/// The coefficient that normalises a single primitive x^l exp(-a r^2).
double primitive_norm(int l, double a);

}  // namespace torvex::reference
