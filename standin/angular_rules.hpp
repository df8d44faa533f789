#pragma once

#include <array>
#include <span>
#include <vector>

namespace torvex::standin {

// Quadrature on the unit sphere for the molecular grid: rules invariant under the 48 operations of
// the cube (octahedral rules), derived here from their moment equations, and a product rule for
// degrees beyond them.

/// Unit-sphere directions and weights (summing to 4 pi) that integrate every spherical harmonic
/// of degree at most `degree` exactly.
struct AngularRule {
  int degree = 0;
  std::vector<std::array<double, 3>> directions;
  std::vector<double> weights;
};

/// The orbits of an octahedral rule, each point standing for all its images under the cube's
/// operations: the 6 vertices (1, 0, 0), the 12 edge midpoints (0, 1, 1)/sqrt 2 when `edges`, the
/// 8 corners (1, 1, 1)/sqrt 3, then 24-point orbits (l, l, m), 24-point orbits (p, q, 0) and
/// 48-point orbits (r, s, t), given by l, by p, and by (r, s) (m, q and t follow from the unit
/// length). The values here are starting points; the solved rule has its own.
struct OctahedralOrbits {
  int degree = 0;
  bool edges = false;
  std::vector<double> diagonal{};                // l of each (l, l, m) orbit
  std::vector<double> planar{};                  // p of each (p, q, 0) orbit
  std::vector<std::array<double, 2>> general{};  // (r, s) of each (r, s, t) orbit
};

/// The octahedral rule of the orbits' degree: Gauss-Newton on the moment equations
/// sum_k w_k x_k^2a y_k^2b z_k^2c = int x^2a y^2b z^2c dOmega (a >= b >= c, 2 (a + b + c) <= degree;
/// the others hold by symmetry) for the orbit weights and positions, from the given positions and
/// their least-squares weights. Throws std::runtime_error when it does not reach the equations
/// to 1e-14 relative or leaves a weight at or below 0 or an orbit off its range.
AngularRule solve_octahedral_rule(const OctahedralOrbits& start);

/// The degrees of the octahedral rules that the grid derives, ascending.
std::span<const int> octahedral_degrees();

/// The product rule of degree L: ceil((L + 1) / 2) Gauss-Legendre nodes in cos(theta) times L + 1
/// equally spaced azimuths, about (L + 1)^2 / 2 points.
AngularRule product_rule(int degree);

/// The rule of at least `degree` with the fewest points: an octahedral rule up to the highest
/// degree derived, the product rule beyond. Made once per degree and kept.
const AngularRule& angular_rule(int degree);

}  // namespace torvex::standin
