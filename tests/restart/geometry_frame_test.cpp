// The internal coordinates, the Z-matrix frame, the orientation fit and the turning of orbitals and
// Hessians into that frame.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "numerics/vector_routines.hpp"
#include "restart/hessian_block.hpp"
#include "restart/internal_coordinates.hpp"
#include "restart/orientation_fit.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

double distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

FitAtoms all_atoms(std::size_t n) {
  FitAtoms atoms;
  for (std::size_t i = 0; i < n; ++i) {
    // Gives unequal masses, 1.0, 3.8, 6.6, 1.9 and so on, so that the centre of mass differs from
    // the plain mean of the positions and a fit that mixes up atoms or weights shows.
    atoms.masses.push_back(1.0 + 2.5 * static_cast<double>(i % 3) + 0.3 * static_cast<double>(i));
    atoms.real_atom.push_back(1);
    atoms.included.push_back(1);
  }
  return atoms;
}

/// A chiral molecule off the axes: C with four different neighbours, two more atoms placed by
/// two angles (one on each side of their reference plane) and one by a torsion.
std::vector<Point> chiral_geometry() {
  return {{0.31, -0.22, 0.47},  {1.12, 1.35, 0.08},  {-1.61, 0.41, 1.18}, {0.52, -1.97, 1.31},
          {0.73, -0.69, -1.49}, {2.31, 1.84, -0.92}, {-2.05, 2.10, 1.72}, {-0.92, -2.77, 2.35}};
}

// Each line holds up to three reference atoms, counted from 1 with 0 for none, and a code: 0 for a
// torsion, 1 or -1 for two angles and the side of the reference plane, 2 for a Cartesian atom. A
// line may refer only to earlier atoms, since GETXYZ needs them placed.
std::vector<ZmatrixLine> chiral_lines() {
  return {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 0, 0},  {1, 2, 3, 0},
          {1, 2, 3, 1}, {2, 1, 3, 0}, {3, 1, 2, -1}, {4, 1, 3, 0}};
}

/// The rebuilt geometry after ZVALUES, GETXYZ and ZXSWAP.
std::vector<Point> rebuilt(const std::vector<Point>& X, std::vector<ZmatrixLine> lines,
                           std::array<int, 3> orient) {
  // ZVALUES also writes the side codes it measures into lines, which is why they are taken by
  // value: the caller's codes stay as they were, while GETXYZ gets the ones that belong to X.
  const InternalValues values = ZVALUES(X, lines, 0);
  std::vector<Point> Y = GETXYZ(lines, values);
  // This names the frame in which GETXYZ builds: atom 2 along z, atom 3 towards x. ZXSWAP turns
  // from it to the requested one.
  std::array<int, 3> axes{3, 1, 2};
  ZXSWAP(Y, orient, axes);
  return Y;
}

TEST(ZmatrixFrame, RebuildsAChiralMoleculeAsAProperRotationOfItself) {
  const std::vector<Point> X = chiral_geometry();
  const std::vector<Point> Y = rebuilt(X, chiral_lines(), {3, 1, 2});
  for (std::size_t i = 0; i < X.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NEAR(distance(Y[i], Y[j]), distance(X[i], X[j]), 1e-10) << i << j;
  // Equal distances hold for the mirror image too. Only a determinant of +1 together with a
  // vanishing deviation shows that the handedness survived.
  const Unrotation fit = UNROTMOL(X, Y, all_atoms(X.size()), 0);
  EXPECT_NEAR(determinant(fit.R), 1.0, 1e-12);
  EXPECT_LT(fit.dev, 1e-8);
  EXPECT_TRUE(fit.ok);
  // The default frame: atom 1 at the origin, atom 2 on +z, atom 3 in the xz plane with x > 0.
  EXPECT_NEAR(std::hypot(Y[0][0], Y[0][1], Y[0][2]), 0.0, 1e-15);
  EXPECT_NEAR(Y[1][0], 0.0, 1e-12);
  EXPECT_NEAR(Y[1][1], 0.0, 1e-12);
  EXPECT_GT(Y[1][2], 0.0);
  EXPECT_NEAR(Y[2][1], 0.0, 1e-12);
  EXPECT_GT(Y[2][0], 0.0);
}

TEST(ZmatrixFrame, TwoAngleLinesKeepTheirSideAndTheThirdAtomMayBondToTheSecond) {
  std::vector<Point> X = chiral_geometry();
  std::vector<ZmatrixLine> lines = chiral_lines();
  lines[2] = {2, 1, 0, 0};  // atom 3 on atom 2: placed at z2 - r cos(theta)
  // ZVALUES overwrites the codes in the copy; lines keeps the original ones for the later
  // rebuilds.
  std::vector<ZmatrixLine> measured = lines;
  ZVALUES(X, measured, 0);
  // The side of atom i: the sign of (x_i - x_j1) . ((x_j2 - x_j1) x (x_j3 - x_j1)).
  auto side = [](const std::vector<Point>& G, int i, int j1, int j2, int j3) {
    // Atom indices count from 0 here, one less than in the Z-matrix lines.
    auto d = [&](int a, int b) { return Point{G[a][0] - G[b][0], G[a][1] - G[b][1], G[a][2] - G[b][2]}; };
    const Point n = VPROD(d(j2, j1), d(j3, j1));
    const Point r = d(i, j1);
    return r[0] * n[0] + r[1] * n[1] + r[2] * n[2] >= 0 ? 1 : -1;
  };
  EXPECT_EQ(measured[4].code, side(X, 4, 0, 1, 2));
  EXPECT_EQ(measured[6].code, side(X, 6, 2, 0, 1));
  EXPECT_NE(measured[4].code, measured[6].code);  // one atom on each side
  // Its mirror image through the plane of atoms 1, 2, 3 swaps the sides.
  const Point n = VPROD(Point{X[1][0] - X[0][0], X[1][1] - X[0][1], X[1][2] - X[0][2]},
                        Point{X[2][0] - X[0][0], X[2][1] - X[0][1], X[2][2] - X[0][2]});
  const double length = std::hypot(n[0], n[1], n[2]);
  std::vector<Point> mirror = X;
  for (Point& p : mirror) {
    // The signed height of the atom over the plane. Taking it off twice along the normal reflects
    // the atom, while atoms 1 to 3 have height 0 and stay put. As n is not of unit length, both
    // this line and the next divide by its length.
    const double h = ((p[0] - X[0][0]) * n[0] + (p[1] - X[0][1]) * n[1] + (p[2] - X[0][2]) * n[2]) / length;
    for (std::size_t c = 0; c < 3; ++c) p[c] -= 2.0 * h * n[c] / length;
  }
  std::vector<ZmatrixLine> mirrored = lines;
  ZVALUES(mirror, mirrored, 0);
  // Atom 5 has exactly the atoms of the mirror plane as references, so its code must flip.
  EXPECT_EQ(mirrored[4].code, -measured[4].code);
  // Both hands are rebuilt from the same starting lines. The mirror image succeeds because
  // rebuilt() measures the side codes afresh instead of relying on those passed in.
  for (const auto& geometry : {X, mirror}) {
    const std::vector<Point> Y = rebuilt(geometry, lines, {3, 1, 2});
    const Unrotation fit = UNROTMOL(geometry, Y, all_atoms(X.size()), 0);
    EXPECT_NEAR(determinant(fit.R), 1.0, 1e-12);
    EXPECT_LT(fit.dev, 1e-8);
  }
}

TEST(ZmatrixFrame, EveryAxisOrderPutsTheFirstTwoAxesWhereTheHeaderSays) {
  const std::vector<Point> X = chiral_geometry();
  const std::vector<Point> base = rebuilt(X, chiral_lines(), {3, 1, 2});
  // (axis of atom 1 -> 2, axis towards atom 3, the third with the sign of a right-handed frame)
  const std::array<std::array<int, 3>, 6> orders{
      {{3, 1, 2}, {3, 2, -1}, {1, 2, 3}, {1, 3, -2}, {2, 3, 1}, {2, 1, -3}}};
  // In each row the first axis crossed with the second gives the third: z x y = -x, for instance,
  // gives {3, 2, -1}.
  for (const auto& orient : orders) {
    for (int s1 : {1, -1}) {
      // Reversing the first axis must reverse the third as well, or the frame would become
      // left-handed and the determinant -1. So {1, 3, -2} becomes {-1, 3, 2}.
      const std::array<int, 3> signed_orient{s1 * orient[0], orient[1], s1 * orient[2]};
      const std::vector<Point> Y = rebuilt(X, chiral_lines(), signed_orient);
      const std::size_t t1 = static_cast<std::size_t>(orient[0] - 1),
                        t2 = static_cast<std::size_t>(orient[1] - 1);
      // In the default frame, atom 2 lies along z and atom 3 has its offset along x. Those z
      // values must turn up on the first axis, with its sign, and the x value on the second.
      EXPECT_NEAR(Y[1][t1], s1 * base[1][2], 1e-12);
      EXPECT_NEAR(Y[2][t2], base[2][0], 1e-12);
      EXPECT_NEAR(Y[2][t1], s1 * base[2][2], 1e-12);
      const Unrotation fit = UNROTMOL(X, Y, all_atoms(X.size()), 0);
      EXPECT_NEAR(determinant(fit.R), 1.0, 1e-12) << orient[0] << orient[1] << s1;
      EXPECT_LT(fit.dev, 1e-8);
    }
  }
}

TEST(ZmatrixFrame, LinearAndZigzagPlacements) {
  // A zigzag chain: torsion 180 degrees keeps all atoms in one plane.
  const std::vector<Point> chain{{0, 0, 0}, {1.5, 0, 0}, {2.0, 1.4, 0}, {3.5, 1.4, 0}};
  std::vector<ZmatrixLine> lines{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 2, 1, 0}};
  const InternalValues v = ZVALUES(chain, lines, 0);
  // 180 and -180 degrees are the same torsion and rounding decides which one comes out, so the
  // size alone is compared.
  EXPECT_NEAR(std::abs(v.phi[3]), std::numbers::pi, 1e-12);
  const std::vector<Point> Y = GETXYZ(lines, v);
  // The rebuilt frame has atom 3 in the xz plane, so a planar chain must have y = 0 throughout,
  // although the input lay in the xy plane.
  for (const Point& p : Y) EXPECT_NEAR(p[1], 0.0, 1e-12);
  EXPECT_NEAR(distance(Y[0], Y[3]), distance(chain[0], chain[3]), 1e-12);
  // A straight angle at atom 2 uses no torsion reference: atom 3 continues the line.
  const std::vector<Point> line{{0, 0, 0}, {0, 0, 1.2}, {0, 0, 2.5}, {1.0, 0.5, 2.5}};
  // Atom 4 hangs on three atoms in line, for which a torsion is not defined; GETXYZ must still
  // return.
  std::vector<ZmatrixLine> straight{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 2, 1, 0}};
  const std::vector<Point> Z = GETXYZ(straight, ZVALUES(line, straight, 0));
  // The two bonds add up along z: 1.2 + 1.3 = 2.5.
  EXPECT_NEAR(Z[2][2], 2.5, 1e-12);
  EXPECT_NEAR(std::hypot(Z[2][0], Z[2][1]), 0.0, 1e-12);
}

class ZmatrixFailures : public OutputTest {};

TEST_F(ZmatrixFailures, IllDefinedZmatricesEndTheRun) {
  // Atom 3 by internal coordinates after a Cartesian atom 2.
  std::vector<ZmatrixLine> lines{{0, 0, 0, 0}, {0, 0, 0, 2}, {1, 2, 0, 0}};
  // The three lists are bond lengths, first angles, and torsions or second angles, one entry per
  // atom with angles in radians.
  InternalValues v{{0, 1, 1}, {0, 0, 1}, {0, 1, 0}};
  EXPECT_NE(fatal_output([&] { GETXYZ(lines, v); }).find(" bad Z-matrix coordinates for atom 3"),
            std::string::npos);
  // Two angles whose references are in line with atom a.
  std::vector<ZmatrixLine> two{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 3, 1}};
  // The angle of pi puts atom 3 on the line through atoms 1 and 2. The three then span no plane,
  // so there is no normal along which atom 4 could be set to one side.
  InternalValues w{{0, 1, 1, 1}, {0, 0, std::numbers::pi, 1.0}, {0, 0, 0, 1.0}};
  EXPECT_NE(fatal_output([&] { GETXYZ(two, w); }).find("Z-matrix is ill-defined for atom"),
            std::string::npos);
  // Two angles that no direction satisfies: 30 and 150 degrees to references 90 degrees apart.
  InternalValues x{
      {0, 1, 1, 1}, {0, 0, std::numbers::pi / 2, std::numbers::pi / 6}, {0, 0, 0, 5 * std::numbers::pi / 6}};
  EXPECT_NE(fatal_output([&] { GETXYZ(two, x); }).find("Z-matrix is ill-defined for atom"),
            std::string::npos);
}

/// Cartesian functions of one shell: N x^a y^b z^c.
double monomial(const std::array<int, 3>& p, const Point& x) {
  return std::pow(x[0], p[0]) * std::pow(x[1], p[1]) * std::pow(x[2], p[2]);
}

std::array<OwnedShellComponents, 5> test_shells() {
  std::array<OwnedShellComponents, 5> shells;
  // Computes (2n - 1)!!, the product of the odd numbers up to 2n - 1. For n = 0 the loop does not
  // run and the result is 1, as the normalisation of functions with a zero exponent needs.
  auto odd_factorial = [](int n) {
    double f = 1;
    for (int k = 2 * n - 1; k > 1; k -= 2) f *= k;
    return f;
  };
  for (int l = 0; l < 5; ++l) {
    // Shells are stored by l, from s at 0 to g at 4. The factor is relative to the pure power: for
    // d functions xx gets 1 and xy gets sqrt(3), which is why a rotation cannot mix raw
    // coefficients without it.
    shells[static_cast<std::size_t>(l)].powers = package_component_powers(l);
    for (const auto& p : shells[static_cast<std::size_t>(l)].powers)
      shells[static_cast<std::size_t>(l)].normalisation.push_back(
          std::sqrt(odd_factorial(l) / (odd_factorial(p[0]) * odd_factorial(p[1]) * odd_factorial(p[2]))));
  }
  return shells;
}

/// The value at x of the orbital with coefficients c over the blocks (radial parts left out: they
/// are the same at x and R x).
double orbital_value(std::span<const double> c, std::span<const int> types,
                     const std::array<OwnedShellComponents, 5>& shells, const Point& x) {
  double value = 0.0;
  // Runs on across the blocks, so c must hold the coefficients in the order of types. A type is l
  // + 1, hence the type - 1 below.
  std::size_t q = 0;
  for (int type : types) {
    const OwnedShellComponents& shell = shells[static_cast<std::size_t>(type - 1)];
    for (std::size_t k = 0; k < shell.powers.size(); ++k, ++q)
      value += c[q] * shell.normalisation[k] * monomial(shell.powers[k], x);
  }
  return value;
}

TEST(OrbitalRotation, TheNewOrbitalAtRxIsTheOldAtX) {
  const auto shells = test_shells();
  // The d block appears twice, the second time after the g block, so a wrong block offset or size
  // would be noticed. The sizes are those of Cartesian shells, (l + 1)(l + 2) / 2, and add up to
  // 41.
  const std::vector<int> types{1, 2, 3, 4, 5, 3};
  const std::size_t nbf = 1 + 3 + 6 + 10 + 15 + 6;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> C(nbf * 2);
  for (double& c : C) c = u(random);
  // ORBSROT overwrites the coefficients, so the values before the turn need a copy.
  const std::vector<double> old = C;
  const Rotation R = EULROT({0.7, 2.1, -1.3});
  ORBSROT(MatrixView(C.data(), nbf, 2), types, R, shells);
  for (int trial = 0; trial < 5; ++trial) {
    const Point x{u(random), u(random), u(random)};
    // Forms y = R x with R stored by columns, element (i, j) at i + 3j. Using the transpose here
    // would test the inverse rotation.
    Point y{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) y[i] += R[i + 3 * j] * x[j];
    for (std::size_t column = 0; column < 2; ++column) {
      const double before = orbital_value(std::span(old).subspan(column * nbf, nbf), types, shells, x);
      const double after = orbital_value(std::span(C).subspan(column * nbf, nbf), types, shells, y);
      EXPECT_NEAR(after, before, 1e-12 * (1.0 + std::abs(before)));
    }
  }
  // The identity and an s-only orbital change nothing.
  std::vector<double> s{0.3, -0.8};
  // Two s functions do not depend on direction, so even under the general rotation R the
  // coefficients must come back bit for bit. The identity run below passes through the shell
  // matrices and is allowed rounding.
  ORBSROT(MatrixView(s.data(), 2, 1), std::vector<int>{1, 1}, R, shells);
  EXPECT_EQ(s, (std::vector<double>{0.3, -0.8}));
  std::vector<double> same = old;
  ORBSROT(MatrixView(same.data(), nbf, 2), types, identity_rotation, shells);
  for (std::size_t i = 0; i < same.size(); ++i) EXPECT_NEAR(same[i], old[i], 1e-14);
}

TEST_F(ZmatrixFailures, OrbitalsBeyondGAreRefused) {
  // An h shell, type 6, has 6 * 7 / 2 = 21 Cartesian functions. The shells supplied end at g, so
  // the routine must stop before it looks up a sixth.
  std::vector<double> c(21, 0.0);
  const auto shells = test_shells();
  EXPECT_NE(fatal_output([&] {
              ORBSROT(MatrixView(c.data(), 21, 1), std::vector<int>{6}, identity_rotation, shells);
            }).find(" Routine orbsrot can only do up to G"),
            std::string::npos);
}

/// The Hessian of sum over pairs of k (r - r0)^2 / 2, with r0 = 1.1 r of the reference geometry.
std::vector<double> pair_hessian(const std::vector<Point>& X) {
  const std::size_t n = 3 * X.size();
  std::vector<double> H(n * n, 0.0);
  for (std::size_t i = 0; i < X.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const double k = 0.3 + 0.1 * static_cast<double>(i + j);
      const double r = distance(X[i], X[j]);
      // r0 follows from the pair's own distance and indices, which a rotation leaves alone, so the
      // turned molecule gets the same potential. As r differs from r0, the first-derivative term
      // of the Hessian is present too.
      const double r0 = 1.1 * r + 0.05 * static_cast<double>(i);
      Point e{(X[i][0] - X[j][0]) / r, (X[i][1] - X[j][1]) / r, (X[i][2] - X[j][2]) / r};
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) {
          // The first part is the stiffness along the bond, the second the part across it, which
          // vanishes only at r = r0.
          const double block = k * e[a] * e[b] + k * (r - r0) / r * ((a == b ? 1.0 : 0.0) - e[a] * e[b]);
          // Plus on the two diagonal blocks and minus on the two mixed ones: moving both atoms
          // together costs nothing.
          H[(3 * i + a) + n * (3 * i + b)] += block;
          H[(3 * j + a) + n * (3 * j + b)] += block;
          H[(3 * i + a) + n * (3 * j + b)] -= block;
          H[(3 * j + a) + n * (3 * i + b)] -= block;
        }
    }
  return H;
}

TEST(HessianRotation, MatchesThePairPotentialHessianOfTheTurnedMolecule) {
  const std::vector<Point> X = chiral_geometry();
  const Rotation R = EULROT({-0.4, 1.2, 2.6});
  std::vector<Point> turned = X;
  ROTXYZ(turned, R, {0, 0, 0});
  std::vector<double> H = pair_hessian(X);
  const std::vector<double> expected = pair_hessian(turned);
  const std::size_t n = 3 * X.size();
  std::vector<double> T(n * n);
  // H is turned in place, and T is work space of the same size.
  HESSROT(0, R, MatrixView(H.data(), n, n), MatrixView(T.data(), n, n), 0);
  for (std::size_t k = 0; k < H.size(); ++k) EXPECT_NEAR(H[k], expected[k], 1e-12) << k;
  // Mode 1 turns back with R^T.
  HESSROT(1, R, MatrixView(H.data(), n, n), MatrixView(T.data(), n, n), 0);
  const std::vector<double> original = pair_hessian(X);
  for (std::size_t k = 0; k < H.size(); ++k) EXPECT_NEAR(H[k], original[k], 1e-12) << k;
}

TEST(EulerAngles, DerivativesMatchFiniteDifferences) {
  const EulerAngles angles{0.9, 1.3, -2.2};
  const std::array<Rotation, 3> d = DEULROT(angles);
  // The central difference has an error of order h * h = 1e-10 and a rounding error of about 1e-16
  // / 1e-5 = 1e-11, both below the tolerance of 1e-9.
  const double h = 1e-5;
  for (std::size_t p = 0; p < 3; ++p) {
    EulerAngles up = angles, down = angles;
    up[p] += h;
    down[p] -= h;
    const Rotation Ru = EULROT(up), Rd = EULROT(down);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(d[p][k], (Ru[k] - Rd[k]) / (2 * h), 1e-9) << p << k;
  }
  // The example element: dR11/dalpha = -cos(g) cos(b) sin(a) - sin(g) cos(a).
  const double a = angles[0], b = angles[1], g = angles[2];
  EXPECT_NEAR(d[0][0], -std::cos(g) * std::cos(b) * std::sin(a) - std::sin(g) * std::cos(a), 1e-15);
}

TEST(EulerAngles, InverseRoundTripIncludingBetaZeroAndPi) {
  // Beta lies strictly between 0 and pi and the other two between -pi and pi. Outside these ranges
  // another triple describes the same rotation, and comparing angle by angle would fail.
  for (const EulerAngles& angles :
       {EulerAngles{0.4, 1.1, -2.9}, EulerAngles{-3.0, 0.2, 3.1}, EulerAngles{2.5, 2.9, 0.7}}) {
    const EulerAngles back = INVEUL(EULROT(angles));
    for (std::size_t p = 0; p < 3; ++p) EXPECT_NEAR(back[p], angles[p], 1e-12);
  }
  // At beta = 0 the matrix depends only on alpha + gamma, and at pi only on alpha - gamma. INVEUL
  // then sets gamma to exactly 0 and gives alpha the whole turn: 0.6 + 0.9 = 1.5 at beta = 0.
  for (double beta : {0.0, std::numbers::pi, std::numbers::pi - 1e-8}) {
    const Rotation R = EULROT({0.6, beta, 0.9});
    const EulerAngles back = INVEUL(R);
    for (double a : back) EXPECT_TRUE(std::isfinite(a));
    EXPECT_EQ(back[2], 0.0);
    const Rotation again = EULROT(back);
    // The matrices are compared because the angles cannot return unchanged. At pi - 1e-8, giving
    // up gamma costs an error of about sin(beta) = 1e-8, hence the looser 1e-7.
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(again[k], R[k], 1e-7) << beta << " " << k;
  }
  // A quarter turn about z: alpha + gamma = 90 degrees, beta = 0.
  const EulerAngles quarter = INVEUL(AXISROT(3, std::numbers::pi / 2));
  EXPECT_NEAR(quarter[0], std::numbers::pi / 2, 1e-15);
  EXPECT_EQ(quarter[1], 0.0);
}

TEST(OrientationFit, UnrotmolFindsAKnownRotationOfANonPlanarMolecule) {
  const std::vector<Point> X1 = chiral_geometry();
  const Rotation R0 = AXISROT(3, std::numbers::pi / 2);
  std::vector<Point> X2 = X1;
  ROTXYZ(X2, R0, {0, 0, 0});  // x2 = R0 x1, so the rows of X2 times R0 are those of X1
  // A shift on top of the turn must not disturb the rotation found.
  for (Point& p : X2) p[1] += 3.0;
  const Unrotation fit = UNROTMOL(X1, X2, all_atoms(X1.size()), 0);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(fit.R[k], R0[k], 1e-12);
  EXPECT_TRUE(fit.ok);
  // One atom fixes no orientation, so the identity is expected even though the two positions
  // differ.
  const Unrotation single =
      UNROTMOL(std::vector<Point>{{1, 2, 3}}, std::vector<Point>{{4, 5, 6}}, all_atoms(1), 0);
  EXPECT_EQ(single.R, identity_rotation);
  EXPECT_TRUE(single.ok);
}

/// X1 = R0^T (x - c2) + c2 + t0 for each atom x of X2, c2 the centre of X2.
std::vector<Point> moved(const std::vector<Point>& X2, const FitAtoms& atoms, const Rotation& R0,
                         const Point& t0) {
  const Point c2 = GETCOM(atoms.masses, atoms.real_atom, X2);
  std::vector<Point> X1 = X2;
  // ROTXYZ takes the centre off and does not put it back, so the loop below adds c2 along with the
  // shift. The transpose is used so that the fit should report R0 itself.
  ROTXYZ(X1, transposed(R0), c2);
  for (Point& p : X1)
    for (std::size_t c = 0; c < 3; ++c) p[c] += c2[c] + t0[c];
  return X1;
}

TEST(OrientationFit, AlignmolRecoversAKnownMotion) {
  const std::vector<Point> X2 = chiral_geometry();
  const FitAtoms atoms = all_atoms(X2.size());
  // The second set has beta = pi, where alpha and gamma are not determined separately, so the
  // check is on the matrix and not on the angles.
  for (const EulerAngles& angles : {EulerAngles{0.8, 1.9, -0.6}, EulerAngles{1.0, std::numbers::pi, 0.0}}) {
    const Rotation R0 = EULROT(angles);
    const Point t0{0.7, -1.2, 0.4};
    const std::vector<Point> X1 = moved(X2, atoms, R0, t0);
    std::vector<Point> fitted = X2;
    // ALIGNMOL moves its second geometry onto the first in place, so it works on a copy of X2.
    const Alignment result = ALIGNMOL(X1, fitted, atoms, FitChoice{}, 0);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(result.R[k], R0[k], 1e-6);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(result.t[c], t0[c], 1e-6);
    for (std::size_t i = 0; i < X1.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(fitted[i][c], X1[i][c], 1e-6);
    EXPECT_LT(result.chisq, 1e-10);
  }
}

TEST(OrientationFit, AlignmolTurnsAPlanarMoleculeByAProperRotation) {
  const std::vector<Point> X2{{0, 0, 0}, {1.8, 0, 0}, {-0.5, 1.7, 0}, {2.6, 1.1, 0}, {-1.4, -0.9, 0}};
  const FitAtoms atoms = all_atoms(X2.size());
  const Rotation R0 = EULROT({2.2, 0.7, -1.9});
  const std::vector<Point> X1 = moved(X2, atoms, R0, {0.1, 0.2, -0.3});
  std::vector<Point> fitted = X2;
  const Alignment result = ALIGNMOL(X1, fitted, atoms, FitChoice{}, 0);
  // A flat molecule is its own mirror image in its plane, so an improper matrix would fit the
  // atoms just as well; the positions alone could not rule it out.
  EXPECT_NEAR(determinant(result.R), 1.0, 1e-12);
  for (std::size_t i = 0; i < X1.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(fitted[i][c], X1[i][c], 1e-6);
}

TEST(OrientationFit, FittingOnlyTheAnglesOrOnlyTheShiftLeavesTheOtherAlone) {
  const std::vector<Point> X2 = chiral_geometry();
  const FitAtoms atoms = all_atoms(X2.size());
  const std::vector<Point> X1 = moved(X2, atoms, EULROT({0.3, 0.5, 0.2}), {1.0, 0.0, -0.5});
  // The start lies near the true angles 0.3, 0.5, 0.2 but not on them, so a fit of the angles has
  // something to change.
  EulerAngles angles{0.25, 0.45, 0.25};
  Point t{0.2, 0.1, 0.0};
  std::vector<double> w(X2.size(), 1.0);
  const Point c2 = GETCOM(atoms.masses, atoms.real_atom, X2);
  // The first flag of FitChoice frees the angles, the second the shift. What is not fitted must
  // keep its exact bits, hence the comparisons with EXPECT_EQ.
  BESTROT(X1, X2, w, c2, angles, t, FitChoice{true, false}, 0);
  EXPECT_EQ(t, (Point{0.2, 0.1, 0.0}));
  EulerAngles fixed{0.25, 0.45, 0.25};
  Point shift{0.0, 0.0, 0.0};
  BESTROT(X1, X2, w, c2, fixed, shift, FitChoice{false, true}, 0);
  EXPECT_EQ(fixed, (EulerAngles{0.25, 0.45, 0.25}));
  EXPECT_NE(shift, (Point{0.0, 0.0, 0.0}));
  // A single atom: the identity, the geometry unchanged.
  std::vector<Point> one{{1, 2, 3}};
  // With one atom nothing is fitted, not even the shift: the atom stays at 1, 2, 3 instead of
  // moving to 4, 5, 6.
  const Alignment none = ALIGNMOL(std::vector<Point>{{4, 5, 6}}, one, all_atoms(1), FitChoice{}, 0);
  EXPECT_EQ(none.R, identity_rotation);
  EXPECT_EQ(one[0], (Point{1, 2, 3}));
}

class FitFailures : public OutputTest {};

TEST_F(FitFailures, GaussJordanPivotsPastAZeroAndRefusesASingularMatrix) {
  // Stored by columns. The zero in the first diagonal place forces a row or column exchange, as
  // dividing by it would fail.
  std::vector<double> A{0.0, 2.0, 3.0, 1.0};  // [[0, 3], [2, 1]]
  std::vector<double> B{3.0, 3.0};
  GAUSSJ(MatrixView(A.data(), 2, 2), MatrixView(B.data(), 2, 1));
  // GAUSSJ leaves the solution in B and the inverse in A. From 3y = 3 and 2x + y = 3 follow y = 1
  // and x = 1.
  EXPECT_NEAR(B[0], 1.0, 1e-15);
  EXPECT_NEAR(B[1], 1.0, 1e-15);
  EXPECT_NEAR(A[0], -1.0 / 6, 1e-15);  // inverse [[-1/6, 1/2], [1/3, 0]]
  EXPECT_NEAR(A[2], 0.5, 1e-15);
  EXPECT_NEAR(A[1], 1.0 / 3, 1e-15);
  EXPECT_NEAR(A[3], 0.0, 1e-15);
  // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is zero and no pivot is
  // left for the second step.
  std::vector<double> S{1.0, 2.0, 2.0, 4.0};
  std::vector<double> b{1.0, 1.0};
  EXPECT_NE(fatal_output([&] {
              GAUSSJ(MatrixView(S.data(), 2, 2), MatrixView(b.data(), 2, 1));
            }).find("singular matrix passed to gaussj"),
            std::string::npos);
  // Axes are numbered 1 to 3, so 4 must be refused.
  EXPECT_NE(fatal_output([] { AXISROT(4, 1.0); }).find(" Bad axis in axisrot:"), std::string::npos);
}

TEST(Covariance, SpreadsTheFittedBlockOverAllParameters) {
  // Parameters 4, 5, 6 fitted (lista 4 5 6 1 2 3): their covariance lands on rows and columns 4..6.
  std::vector<double> K(36, 0.0);
  MatrixView k(K.data(), 6, 6);
  const double block[3][3] = {{4, 1, 2}, {1, 5, 3}, {2, 3, 6}};
  // The fit leaves its covariance packed in the top left corner, in the order of the list. COVSRT
  // has to move entry (0, 2), value 2, to row 4 and column 6, which is k(3, 5).
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) k(i, j) = block[i][j];
  COVSRT(k, std::vector<int>{4, 5, 6, 1, 2, 3}, 3);
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < 6; ++j) {
      // Parameters that were not fitted have no spread, so their rows and columns must be zero,
      // including the corner where the packed block stood.
      const double want = i >= 3 && j >= 3 ? block[i - 3][j - 3] : 0.0;
      EXPECT_EQ(k(i, j), want) << i << j;
    }
}

}  // namespace
}  // namespace torvex
