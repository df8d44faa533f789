/*
 * Evaluates overlap and kinetic integrals in closed form, one Cartesian direction at a time. A
 * three-dimensional overlap is the product of three line integrals, and the kinetic energy
 * replaces one factor at a time by its second-derivative form, itself a sum of overlaps. The
 * contracted matrices sum these primitives over both shells' exponents and then scale each
 * component pair.
 */
#include "support/overlap_kinetic_reference.hpp"

#include <cmath>
#include <numbers>

namespace torvex::reference {

namespace {

using Real = long double;

// Each division is exact, because after step i the value is itself a binomial coefficient,
// C(n-k+i, i). C(4, 2) goes 1, 3, 6.
Real binomial(int n, int k) {
  Real value = 1;
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

// The argument is the power of x in the moment, not the number whose double factorial is taken: n
// = 4 gives 3 * 1 = 3.
Real odd_double_factorial(int n) {  // (n-1)!! for even n, 1 for n <= 0
  Real value = 1;
  for (int k = n - 1; k > 1; k -= 2) value *= k;
  return value;
}

// Integral over x of (x-A)^i (x-B)^j exp(-a (x-A)^2 - b (x-B)^2).
Real overlap_1d(int i, int j, Real A, Real B, Real a, Real b) {
  // The kinetic formula asks for power j - 2, negative for j = 0 and 1. Its factor j(j-1) is zero
  // there, so 0 is the right contribution.
  if (i < 0 || j < 0) return 0;
  const Real p = a + b;
  const Real P = (a * A + b * B) / p;
  const Real pa = P - A, pb = P - B;
  Real sum = 0;
  for (int ii = 0; ii <= i; ++ii) {
    for (int jj = 0; jj <= j; ++jj) {
      const int t = ii + jj;
      // Odd moments about the product centre vanish by symmetry, which also keeps t / 2 below
      // exact.
      if (t % 2 != 0) continue;
      sum += binomial(i, ii) * binomial(j, jj) * std::pow(pa, i - ii) * std::pow(pb, j - jj) *
             odd_double_factorial(t) / std::pow(2 * p, t / 2);
    }
  }
  return sum * std::sqrt(std::numbers::pi_v<Real> / p) * std::exp(-a * b / p * (A - B) * (A - B));
}

// -1/2 of the integral with the second derivative of the ket factor:
// d2/dx2 x^j e^{-b x^2} = j(j-1) x^{j-2} - 2b(2j+1) x^j + 4b^2 x^{j+2}.
Real kinetic_1d(int i, int j, Real A, Real B, Real a, Real b) {
  return -0.5L *
         (j * (j - 1) * overlap_1d(i, j - 2, A, B, a, b) -
          2 * b * (2 * j + 1) * overlap_1d(i, j, A, B, a, b) + 4 * b * b * overlap_1d(i, j + 2, A, B, a, b));
}

}  // namespace

double primitive_overlap(const Powers& pa, const Point& A, double a, const Powers& pb, const Point& B,
                         double b) {
  Real value = 1;
  for (int d = 0; d < 3; ++d) value *= overlap_1d(pa[d], pb[d], A[d], B[d], a, b);
  return static_cast<double>(value);
}

double primitive_kinetic(const Powers& pa, const Point& A, double a, const Powers& pb, const Point& B,
                         double b) {
  Real s[3], t[3];
  for (int d = 0; d < 3; ++d) {
    s[d] = overlap_1d(pa[d], pb[d], A[d], B[d], a, b);
    t[d] = kinetic_1d(pa[d], pb[d], A[d], B[d], a, b);
  }
  // One direction carries the derivative while the other two stay plain overlaps.
  return static_cast<double>(t[0] * s[1] * s[2] + s[0] * t[1] * s[2] + s[0] * s[1] * t[2]);
}

// For xy, p = {1, 1, 0} and l = 2, so the ratio is 3!! / (1 * 1 * 1) = 3 and the factor is
// sqrt(3). For a pure power such as xx it is 1.
double component_factor(const Powers& p) {
  const int l = p[0] + p[1] + p[2];
  // Self-overlap of x^a y^b z^c exp(-r^2) is proportional to (2a-1)!!(2b-1)!!(2c-1)!!.
  const Real self =
      odd_double_factorial(2 * p[0]) * odd_double_factorial(2 * p[1]) * odd_double_factorial(2 * p[2]);
  return static_cast<double>(std::sqrt(odd_double_factorial(2 * l) / self));
}

// The exponent enters only here, while component_factor depends on the powers alone. The two
// multiply to normalise any component.
double primitive_norm(int l, double a) {
  const Powers p{l, 0, 0};
  const Point o{0, 0, 0};
  return 1 / std::sqrt(primitive_overlap(p, o, a, p, o, a));
}

Matrices contracted_matrices(const std::vector<Shell>& shells) {
  Matrices m;
  for (const Shell& s : shells) m.n += static_cast<int>(s.components.size());
  m.overlap.assign(static_cast<std::size_t>(m.n * m.n), 0);
  m.kinetic.assign(static_cast<std::size_t>(m.n * m.n), 0);
  int row = 0;
  for (const Shell& sa : shells) {
    for (const Powers& ca : sa.components) {
      int col = 0;
      for (const Shell& sb : shells) {
        for (const Powers& cb : sb.components) {
          Real s = 0, t = 0;
          for (std::size_t i = 0; i < sa.exponents.size(); ++i) {
            for (std::size_t j = 0; j < sb.exponents.size(); ++j) {
              // The coefficients are used as given, so they must already contain the primitive
              // norms.
              const Real c = static_cast<Real>(sa.coefficients[i]) * sb.coefficients[j];
              s += c * primitive_overlap(ca, sa.centre, sa.exponents[i], cb, sb.centre, sb.exponents[j]);
              t += c * primitive_kinetic(ca, sa.centre, sa.exponents[i], cb, sb.centre, sb.exponents[j]);
            }
          }
          // The component factors do not depend on the exponents, so they are applied once, after
          // the primitive sum.
          const Real f = static_cast<Real>(component_factor(ca)) * component_factor(cb);
          m.overlap[static_cast<std::size_t>(row + col * m.n)] = static_cast<double>(s * f);
          m.kinetic[static_cast<std::size_t>(row + col * m.n)] = static_cast<double>(t * f);
          ++col;
        }
      }
      ++row;
    }
  }
  return m;
}

}  // namespace torvex::reference
