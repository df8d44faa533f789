#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ecp_fixture.hpp"

namespace torvex {
namespace {

using testing::BlockStore;
using Point = std::array<double, 3>;

// One primitive f block on A and one on B (or a d block), over a centre at C with one term in
// each block of the potential, so that each switch of the radial integrals is met at one place.
struct Pair {
  BlockStore store;
  Block a, b;
  EcpAtomPotential potential;
  double alpha, beta, zeta;

  Pair(int la, int lb, double alpha_, double beta_) : alpha(alpha_), beta(beta_) {
    a = store.make(la, {alpha}, {1.0});
    b = store.make(lb, {beta}, {1.0});
    zeta = 1.4;
    potential.local_l = 4;
    potential.core_electrons = 2;
    for (int j = 0; j < 5; ++j) {
      potential.block_terms.push_back(1);
      potential.powers.push_back(j % 3);
      potential.exponents.push_back(zeta);
      potential.coefficients.push_back(j == 0 ? -3.0 : 2.0 + j);
    }
  }

  std::vector<double> values(const Point& C, const Point& A, const Point& B,
                             EcpPart part = EcpPart::both) const {
    const EcpCentreTerms terms = SETVEFF(potential, 1);
    std::vector<Block> la{a}, lb{b};
    EcpAtom c{C, {}, 0}, atom_a{A, la, a.l}, atom_b{B, lb, b.l};
    std::vector<double> v(100, 0.0);
    EcpShellPairs pairs(testing::ecp_tables(), terms, part, testing::unit_norms());
    const bool a_on_c = A == C, b_on_c = B == C;
    pairs.ABCSUPER(0, c, a_on_c ? 0 : 1, atom_a, 0, b_on_c ? 0 : 2, atom_b, 0, MatrixView(v.data(), 10, 10));
    return v;
  }

  std::vector<double> quadrature(const Point& C, const Point& A, const Point& B) const {
    reference::QuadratureGrid grid;
    grid.polar = 34;
    const auto m = reference::ecp_matrix_by_quadrature(testing::quadrature_potential(potential, C),
                                                       testing::quadrature_shell(a, A),
                                                       testing::quadrature_shell(b, B), grid);
    std::vector<double> v(100, 0.0);
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t j = 0; j < m[i].size(); ++j) v[i + 10 * j] = m[i][j];
    return v;
  }
};

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Opposite ligands with equal exponents put the product centre on the ECP centre; moving B by
// 2 delta moves it delta away. The series below the switch keeps every entry exact there, where
// the recurrence lost up to all digits.
TEST(EcpNearCentre, ProductCentreScan) {
  const Point C{0.05, -0.1, 0.2}, u{0.48, -0.6, 0.64}, v{0.8, 0.6, 0.0};
  for (auto [la, lb] : std::vector<std::pair<int, int>>{{3, 2}, {3, 3}}) {
    Pair pair(la, lb, 0.9, 0.9);
    auto geometry = [&](double delta, Point& A, Point& B) {
      for (int k = 0; k < 3; ++k) {
        A[k] = C[k] + 1.3 * u[k];
        B[k] = C[k] - 1.3 * u[k] + 2 * delta * v[k];
      }
    };
    Point A, B;
    geometry(0, A, B);
    const auto at_centre = pair.values(C, A, B);
    const auto reference = pair.quadrature(C, A, B);
    const double scale = largest(reference);
    for (int k = 0; k < 100; ++k)
      EXPECT_NEAR(at_centre[k], reference[k], 1e-6 * scale) << la << lb << " " << k;
    for (double delta : {1e-7, 9e-7, 1.1e-6, 1e-5, 1e-4, 1e-3}) {
      geometry(delta, A, B);
      const auto near = pair.values(C, A, B);
      for (int k = 0; k < 100; ++k)
        EXPECT_NEAR(near[k], at_centre[k], 10 * delta * scale + 1e-9 * scale)
            << la << lb << " delta " << delta << " " << k;
    }
    for (double delta : {1e-2, 1e-1}) {
      geometry(delta, A, B);
      const auto near = pair.values(C, A, B);
      const auto expected = pair.quadrature(C, A, B);
      for (int k = 0; k < 100; ++k)
        EXPECT_NEAR(near[k], expected[k], 1e-6 * scale) << la << lb << " delta " << delta << " " << k;
    }
  }
}

// Each switch of the radial integrals is crossed by a one-parameter family of geometries t: the
// step across the switch, V(t+) - V(t-), equals the step of the same length just below it, to
// the accuracy of the two sides.
TEST(EcpNearCentre, NoJumpAcrossTheSwitchPoints) {
  const Point C{0.05, -0.1, 0.2}, u{0.48, -0.6, 0.64}, w{0.0, 0.8, 0.6};
  struct Crossing {
    const char* name;
    double at;  // parameter of the switch
    std::function<void(double, Point&, Point&)> place;
    EcpPart part;
  };
  const double alpha = 1.1, beta = 0.8, zeta = 1.4, s = 1 / std::sqrt(alpha + beta + zeta);
  auto along = [](const Point& origin, const Point& d, double t) {
    return Point{origin[0] + t * d[0], origin[1] + t * d[1], origin[2] + t * d[2]};
  };
  std::vector<Crossing> crossings{
      // one Bessel function, B on the centre: x = alpha |CA| s
      {"x = 0.3, pattern 3", 0.3 / (alpha * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, t);
         B = C;
       },
       EcpPart::both},
      {"x = 1, pattern 3", 1.0 / (alpha * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, t);
         B = C;
       },
       EcpPart::both},
      // local part of pattern 4: x = (alpha + beta) |PC| s, |PC| = t, and the near-centre branch
      {"x = 0.3, pattern 4", 0.3 / ((alpha + beta) * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 1.2);
         const Point P = along(C, w, t);
         for (int k = 0; k < 3; ++k) B[k] = ((alpha + beta) * P[k] - alpha * A[k]) / beta;
       },
       EcpPart::local},
      {"|PC| = 1e-6, pattern 4", 1e-6,
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 1.2);
         const Point P = along(C, w, t);
         for (int k = 0; k < 3; ++k) B[k] = ((alpha + beta) * P[k] - alpha * A[k]) / beta;
       },
       EcpPart::local},
      {"|PC| = 1e-12, pattern 4", 1e-12,
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 1.2);
         const Point P = along(C, w, t);
         for (int k = 0; k < 3; ++k) B[k] = ((alpha + beta) * P[k] - alpha * A[k]) / beta;
       },
       EcpPart::local},
      // two Bessel functions: ka kb = alpha beta |CA| |CB| s^2 with |CA| = 1.2, |CB| = t
      {"ka kb = 0.2", 0.2 / (alpha * beta * 1.2 * s * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 1.2);
         B = along(C, w, t);
       },
       EcpPart::semilocal},
      {"kb = 1 with ka kb < 6", 1.0 / (beta * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 4.0);
         B = along(C, w, t);
       },
       EcpPart::semilocal},
      {"ka kb = 6", 6.0 / (alpha * beta * 3.0 * s * s),
       [&](double t, Point& A, Point& B) {
         A = along(C, u, 3.0);
         B = along(C, w, t);
       },
       EcpPart::semilocal},
  };
  for (auto [la, lb] : std::vector<std::pair<int, int>>{{3, 3}, {2, 1}, {0, 3}}) {
    Pair pair(la, lb, alpha, beta);
    for (const Crossing& c : crossings) {
      auto at = [&](double t) {
        Point A, B;
        c.place(c.at * t, A, B);
        return pair.values(C, A, B, c.part);
      };
      const double e = 1e-7;
      const auto lower = at(1 - 3 * e), below = at(1 - e), above = at(1 + e);
      const double scale = largest(below);
      for (int k = 0; k < 100; ++k)
        EXPECT_NEAR(above[k] - below[k], below[k] - lower[k], 1e-9 * scale)
            << c.name << " la " << la << " lb " << lb << " " << k;
    }
  }
}

}  // namespace
}  // namespace torvex
