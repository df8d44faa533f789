/*
 * Compares the analytic one-dimensional overlap factor CVLPY, and the dipole matrices DINTS
 * produces, with numerical integration. The three-dimensional integrals are split into products of
 * one-dimensional ones, so the same quadrature helper serves both tests. Symmetry under exchange
 * of the two functions and the limit on the powers are checked as well.
 */
#include "basis/dipole.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

constexpr double pi = std::numbers::pi;

// integral of f over the real line by the trapezoid rule, exact to rounding for these Gaussians.
template <class F>
double quadrature(F f, double centre) {
  // The step is 0.004 over 12 units each side of the centre, far enough out for the tails of these
  // Gaussians to vanish at rounding level.
  const int n = 6000;
  const double h = 24.0 / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) sum += f(centre - 12.0 + i * h);
  return sum * h;
}

TEST(OverlapFactor, MatchesQuadratureForEveryPowerUpToEight) {
  const double alpha = 0.8, beta = 1.7, A = -0.4, B = 0.9;
  const double p = alpha + beta, P = (alpha * A + beta * B) / p;
  for (int a = 0; a <= 8; ++a)
    for (int b = 0; b <= 8; ++b) {
      // The factor sqrt(p / pi) divides out the plain Gaussian integral, so powers 0 and 0 give
      // exactly 1 whatever the offsets.
      const double expected = std::sqrt(p / pi) * quadrature(
                                                      [&](double x) {
                                                        return std::pow(x - A, a) * std::pow(x - B, b) *
                                                               std::exp(-p * (x - P) * (x - P));
                                                      },
                                                      P);
      // The tolerance is absolute for small values and relative for large ones, since high powers
      // make the integral grow.
      EXPECT_NEAR(CVLPY(a, b, P - A, P - B, 1 / p), expected, 1e-12 * (1 + std::fabs(expected)))
          << a << " " << b;
      if (a != b) {
        // Exchanging the powers together with their offsets must give the same bits, not just a
        // close value.
        EXPECT_EQ(CVLPY(a, b, P - A, P - B, 1 / p), CVLPY(b, a, P - B, P - A, 1 / p));
      }
    }
  EXPECT_EQ(CVLPY(0, 0, 3.0, -2.0, 0.1), 1.0);
  // Eight is the highest power accepted, on either side.
  EXPECT_FATAL(CVLPY(9, 0, 0.1, 0.2, 0.3));
  EXPECT_FATAL(CVLPY(2, 9, 0.1, 0.2, 0.3));
}

struct Shell {
  std::vector<std::array<int, 3>> powers;
  std::vector<double> factors;
  ShellComponents view() const { return {powers, factors}; }
};

TEST(DipoleIntegrals, MatchQuadratureAndAreSymmetric) {
  // s, p and d types with factors other than 1 to show they are applied.
  const Shell s{{{0, 0, 0}}, {1.0}};
  const Shell p{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1.0, 1.0, 1.0}};
  const Shell d{{{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}},
                {1.0, 1.7, 1.7, 1.0, 1.7, 1.0}};
  const std::vector<ShellComponents> types{s.view(), p.view(), d.view()};
  // Atom 0: a contracted s (two primitives) and a p; atom 1: a d. Functions: s 0, p 1-3, d 4-9.
  const std::vector<PrimitiveShell> first{{1, 0, 1.3, 0.6}, {1, 0, 0.3, 0.5}, {2, 1, 0.7, 1.0}};
  // Type 3 is the d shell, and its functions start at 4, after one s and three p.
  const std::vector<PrimitiveShell> second{{3, 4, 0.9, 1.2}};
  const std::vector<AtomPrimitives> atoms{{{0.2, -0.3, 0.5}, first}, {{-0.6, 0.8, 1.1}, second}};
  const int nbf = 10;
  const DipoleMatrices m = DINTS(nbf, atoms, types, std::pow(pi, 1.5));

  // Maps a function number to its primitives and to its atom and component: mu = 6 gives the d
  // primitive, atom 1, component 2 (xz). Only function 0 has two primitives to sum over.
  auto function = [&](int mu) -> std::pair<std::vector<const PrimitiveShell*>, std::pair<int, int>> {
    if (mu == 0) return {{&first[0], &first[1]}, {0, 0}};
    if (mu <= 3) return {{&first[2]}, {0, mu - 1}};
    return {{&second[0]}, {1, mu - 4}};
  };
  for (int mu = 0; mu < nbf; ++mu)
    for (int nu = 0; nu < nbf; ++nu) {
      const auto [ps, at] = function(mu);
      const auto [qs, bt] = function(nu);
      const auto& A = atoms[at.first].centre;
      const auto& B = atoms[bt.first].centre;
      std::array<double, 3> expected{};
      for (const PrimitiveShell* k : ps)
        for (const PrimitiveShell* l : qs) {
          const auto& u = types[k->type - 1].powers[at.second];
          const auto& v = types[l->type - 1].powers[bt.second];
          // Both component factors and both coefficients multiply in, so leaving out the 1.7 of a
          // mixed d component would show.
          const double f = types[k->type - 1].normalisation[at.second] *
                           types[l->type - 1].normalisation[bt.second] * k->coefficient * l->coefficient;
          std::array<double, 3> overlap, moment;
          for (int x = 0; x < 3; ++x) {
            auto g = [&](double r, int extra) {
              // The extra power is of r itself, not of r - A, so the moment is taken about the
              // origin.
              return std::pow(r, extra) * std::pow(r - A[x], u[x]) * std::pow(r - B[x], v[x]) *
                     std::exp(-k->exponent * (r - A[x]) * (r - A[x]) - l->exponent * (r - B[x]) * (r - B[x]));
            };
            // A centre of 0 will do for all pairs because the atoms lie within about one unit of
            // the origin.
            overlap[x] = quadrature([&](double r) { return g(r, 0); }, 0.0);
            moment[x] = quadrature([&](double r) { return g(r, 1); }, 0.0);
          }
          // Each dipole component takes the moment along its own axis and plain overlaps along the
          // other two.
          expected[0] += f * moment[0] * overlap[1] * overlap[2];
          expected[1] += f * overlap[0] * moment[1] * overlap[2];
          expected[2] += f * overlap[0] * overlap[1] * moment[2];
        }
      // Here e is element (mu, nu) in column-major order and t is its transpose.
      const std::size_t e = mu + nbf * nu, t = nu + nbf * mu;
      EXPECT_NEAR(m.x[e], expected[0], 1e-12) << mu << " " << nu;
      EXPECT_NEAR(m.y[e], expected[1], 1e-12) << mu << " " << nu;
      EXPECT_NEAR(m.z[e], expected[2], 1e-12) << mu << " " << nu;
      EXPECT_NEAR(m.x[e], m.x[t], 1e-14);
    }
}

}  // namespace
}  // namespace torvex
