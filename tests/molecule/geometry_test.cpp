/*
 * Checks nuclear and point-charge energies, centre of mass and moments, bond lengths, angles and
 * dihedrals, weight damping, and the search for the grid point nearest each atom. Most expected
 * values come from separate sums or from shapes with known angles; others rest on symmetry, such
 * as moments that survive a rotation and dihedrals that change sign in a mirror. The energies are
 * tested twice, first from plain arrays and then through the job state, where the results must
 * also land in the stored energy terms.
 */
#include "molecule/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "molecule/grid_distances.hpp"
#include "runtime/capture.hpp"

namespace torvex {
namespace {

constexpr double pi = std::numbers::pi;

// Builds the full symmetric table, column-major, that NUCREP takes beside the coordinates. Its
// diagonal is zero because BONDL of an atom with itself is 0.
std::vector<double> distances(const std::vector<Point>& atoms) {
  const std::size_t n = atoms.size();
  std::vector<double> r(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) r[i + n * j] = BONDL(atoms, i, j);
  return r;
}

TEST(NuclearRepulsion, PairSumsSkipCoincidentChargesAndFoldAtLowPrintLevel) {
  const std::vector<Point> atoms{{0.1, -0.2, 0.3}, {1.4, 0.9, -0.5}, {-1.1, 0.7, 1.6}};
  const std::vector<double> Z{8, 1, 1};
  const std::vector<double> r = distances(atoms);
  const std::vector<Point> at{{2.0, 2.0, 2.0}, {0.1, -0.2, 0.3}, {-3.0, 0.5, 0.0}};  // the second on atom 1
  const std::vector<double> q{0.5, -1.0, 0.25};
  double nn = 0, nq = 0, qq = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) nn += Z[i] * Z[j] / BONDL(atoms, i, j);
  auto dist = [](const Point& a, const Point& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  };
  // The second charge sits exactly on the first atom, so that pair has distance 0 and must be left
  // out of the sum; every other pair counts.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      if (i != 0 || k != 1) nq += Z[i] * q[k] / dist(atoms[i], at[k]);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < k; ++l) qq += q[k] * q[l] / dist(at[k], at[l]);

  testing::CapturedOutput captured;
  const ConstMatrixView R(r.data(), 3, 3);
  const NuclearEnergies high = NUCREP(Z, atoms, R, {at, q}, 2);
  const NuclearEnergies low = NUCREP(Z, atoms, R, {at, q}, 0);
  const NuclearEnergies bare = NUCREP(Z, atoms, R, {}, 0);
  EXPECT_NEAR(high.nuclear, nn, 1e-13);
  EXPECT_NEAR(high.nucleus_charge, nq, 1e-13);
  EXPECT_NEAR(high.charge_charge, qq, 1e-13);
  // At level 2 the repulsion is the nuclear term alone, whereas at level 0 the two point-charge
  // terms are added to it. The comparisons are exact, so the folded sum also has to be added in
  // this order.
  EXPECT_EQ(high.repulsion, high.nuclear);
  EXPECT_EQ(low.repulsion, low.nuclear + low.nucleus_charge + low.charge_charge);
  EXPECT_EQ(bare.repulsion, bare.nuclear);
  const auto lines = captured.output();
  ASSERT_EQ(lines.size(), 5u);
  char expected[80];
  std::snprintf(expected, sizeof expected, "  nuclear repulsion energy.......%16.9f hartrees", nn);
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[1].substr(0, 33), "  nuclear-point charge energy....");
  EXPECT_EQ(lines[2].substr(0, 33), "  point-charge repulsion energy..");
  // The last two lines repeat the first, so the printed nuclear energy stays free of the
  // point-charge terms even when they are folded into the returned repulsion.
  EXPECT_EQ(lines[3], lines[0]);
  EXPECT_EQ(lines[4], lines[0]);
}

TEST(Geometry, CentreOfMassAndPrincipalMoments) {
  // A rigid body rotated off the axes keeps its moments; flag 0 atoms are left out.
  const std::vector<double> m{12.0, 1.0, 1.0, 16.0, 99.0};
  const std::vector<std::int32_t> flags{1, 1, 1, 1, 0};
  // The last atom is heavy and far away but has flag 0. Including it would raise the total mass
  // from 30 to 129 and shift the centre visibly.
  const std::vector<Point> body{{0, 0, 0}, {1.0, 0.3, 0}, {-0.4, 1.1, 0.2}, {0.2, -0.5, 1.3}, {50, 50, 50}};
  const double c = std::cos(0.7), s = std::sin(0.7);
  std::vector<Point> moved;
  moved.reserve(body.size());
  for (const Point& p : body)
    moved.push_back({c * p[0] - s * p[1] + 3.0, s * p[0] + c * p[1] - 1.0, p[2] + 0.5});
  const Point com = GETCOM(m, flags, body);
  const Point com_moved = GETCOM(m, flags, moved);
  EXPECT_NEAR(com_moved[0], c * com[0] - s * com[1] + 3.0, 1e-13);
  // Only two counted atoms have a z coordinate, so the centre lies at (20.8 + 0.2) / 30 = 0.7.
  EXPECT_NEAR(com[2], (16.0 * 1.3 + 1.0 * 0.2) / 30.0, 1e-14);
  const Inertia a = INERT(m, flags, body), b = INERT(m, flags, moved);
  EXPECT_EQ(a.total_mass, 30.0);
  double trace = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double dx = body[i][0] - com[0], dy = body[i][1] - com[1], dz = body[i][2] - com[2];
    // The three moments add up to twice the sum of m r^2 about the centre of mass, whatever the
    // axes, which checks them without a second diagonalisation.
    trace += 2 * m[i] * (dx * dx + dy * dy + dz * dz);
  }
  EXPECT_NEAR(a.moments[0] + a.moments[1] + a.moments[2], trace, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.moments[k], b.moments[k], 1e-12);
  EXPECT_LE(a.moments[0], a.moments[1]);
  EXPECT_LE(a.moments[1], a.moments[2]);
}

TEST(Geometry, BondsAnglesAndDihedrals) {
  const std::vector<Point> line{{0, 0, 0}, {-1.3, 0, 0}, {2.0, 0, 0}};
  EXPECT_EQ(BONDL(line, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(BONDL(line, 1, 2), 3.3);
  // The first index is the vertex: atom 0 lies between the other two, so the angle is pi.
  EXPECT_NEAR(THVAL(line, 0, 1, 2), pi, 1e-7);  // from the sides: acos is steep at -1
  const std::vector<Point> right{{0.2, 0.1, -0.3}, {1.2, 0.1, -0.3}, {0.2, 2.1, -0.3}};
  EXPECT_NEAR(THVAL(right, 0, 1, 2), pi / 2, 1e-14);

  // i-j-k-l with j, k on the x axis: i in the xy plane, l turned by phi about x.
  for (double phi : {0.0, 0.4, 2.0, pi, -1.0, -2.9}) {
    const std::vector<Point> chain{
        {0.1, 1.0, 0}, {0, 0, 0}, {1.5, 0, 0}, {1.8, std::cos(phi), std::sin(phi)}};
    const Dihedral d = FINPHI(chain, 0, 1, 2, 3);
    EXPECT_EQ(d.flag, 0);
    // Only the size is compared with phi, because the chain does not settle the sign convention;
    // the mirrored chain below checks that the sign reverses.
    EXPECT_NEAR(std::fabs(d.phi), std::fabs(phi), 1e-12) << phi;
    EXPECT_GT(d.phi, -pi);
    EXPECT_LE(d.phi, pi);
    // At 0 and pi the chain is flat and its mirror image is the same chain, so there is no sign to
    // reverse.
    if (std::fabs(std::sin(phi)) > 1e-3) {
      const Dihedral mirrored =
          FINPHI({{{0.1, 1.0, 0}, {0, 0, 0}, {1.5, 0, 0}, {1.8, std::cos(phi), -std::sin(phi)}}}, 0, 1, 2, 3);
      EXPECT_NEAR(mirrored.phi, -d.phi, 1e-12);
    }
  }
  const std::vector<Point> collinear{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // The flag tells which bond angles are straight and leave the dihedral undefined: 3 when both
  // are, 1 when only i-j-k is, in which case phi comes back as 0.
  EXPECT_EQ(FINPHI(collinear, 0, 1, 2, 3).flag, 3);
  const std::vector<Point> bent{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  const Dihedral d1 = FINPHI(bent, 0, 1, 2, 3);
  EXPECT_EQ(d1.flag, 1);
  EXPECT_EQ(d1.phi, 0.0);

  const std::vector<Point> four{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const SignedAngle up = TH2VAL(four, 0, 1, 2, 3);
  // Atoms 2 and 3 lie along x and y from atom 1, so their plane is z = 0. The sign is +1 with atom
  // 0 above it and -1 with atom 0 below.
  EXPECT_NEAR(up.theta, pi / 2, 1e-14);
  EXPECT_EQ(up.sign, 1);
  EXPECT_EQ(TH2VAL({{{0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 0, 1, 2, 3).sign, -1);
}

TEST(Geometry, WeightDampingAndNearestGridPoints) {
  std::vector<double> p{0, 1, 0, 0, 0, 0, 0, 0, 2, 0.5, 3, -1};  // 3 points: columns x, y, z, w
  // A zero exponent leaves the weights as they are, so the next call starts from 0.5, 3 and -1.
  // The squared distances from the origin are 0, 1 and 4.
  const double largest = FIXWGT(MatrixView(p.data(), 3, 4), {0, 0, 0}, 0.0);
  EXPECT_EQ(largest, 3.0);
  const double damped = FIXWGT(MatrixView(p.data(), 3, 4), {0, 0, 0}, 0.5);
  EXPECT_DOUBLE_EQ(p[11], -std::exp(-0.5 * 4.0));
  EXPECT_DOUBLE_EQ(damped, 3.0 * std::exp(-0.5 * 1.0));
  std::vector<double> negative{0, 0, 0, -1};
  // The result is never below zero here: with a single negative weight the largest is reported as
  // 0, not as the damped weight.
  EXPECT_EQ(FIXWGT(MatrixView(negative.data(), 1, 4), {1, 1, 1}, 1.0), 0.0);

  const std::vector<Point> atoms{{0, 0, 0}, {5, 0, 0}};
  const std::vector<double> x{1, -1, 4, 9, 6}, y(5, 0.0), z(5, 0.0);
  const std::vector<int> ends{2, 3, 5};  // points {0, 1}, {2}, {3, 4}
  const BatchAtomNearest n = DIST1(atoms, {x, y, z}, ends);
  // The atom index runs fastest, so entry atom + 2 * batch belongs to that pair. Entry 1 is atom 1
  // in batch 0, nearest to x = 1 at squared distance 16; entry 4 is atom 0 in batch 2, nearest to
  // x = 6.
  EXPECT_EQ(n.point, (std::vector<int>{0, 0, 2, 2, 4, 4}));  // the tie at distance 1 keeps point 0
  EXPECT_EQ(n.distance2[1], 16.0);
  EXPECT_EQ(n.distance[4], 6.0);
}

TEST(NuclearRepulsion, OverTheJobStoresTheThreeEnergies) {
  auto job = make_job_state();
  job->sizes.natoms = 2;
  const Point a{0.1, 0.2, 0.3}, b{1.1, -0.5, 0.9}, c{3.0, 1.0, -2.0};
  for (int d = 0; d < 3; ++d) {
    // Indices start at 1 and each coordinate has its own block of 200, so y of atom 2 is element
    // 202. The point charges use max_point_charges as their stride.
    job->atom_geometry.xyz(1 + 200 * d) = a[d];
    job->atom_geometry.xyz(2 + 200 * d) = b[d];
    job->point_charges.xyz(1 + max_point_charges * d) = c[d];
  }
  job->atom_geometry.charge(1) = 6;
  job->atom_geometry.charge(2) = 1;
  job->point_charges.count = 1;
  job->point_charges.charge(1) = -0.5;
  const double r = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  // Both triangles are filled, so the result does not depend on which one is read.
  job->atom_pair_table.atom_distances(1, 2) = job->atom_pair_table.atom_distances(2, 1) = r;
  testing::CapturedOutput captured;
  const NuclearEnergies e = NUCREP(*job);
  EXPECT_DOUBLE_EQ(e.nuclear, 6.0 / r);
  const double nq = -0.5 * (6.0 / std::hypot(a[0] - c[0], a[1] - c[1], a[2] - c[2]) +
                            1.0 / std::hypot(b[0] - c[0], b[1] - c[1], b[2] - c[2]));
  EXPECT_NEAR(job->scf_energies.term3, nq, 1e-14);
  // A single point charge has no partner, so the charge-charge term is exactly zero.
  EXPECT_EQ(job->scf_energies.term4, 0.0);
  EXPECT_DOUBLE_EQ(job->scf_energies.term2, 6.0 / r + nq);  // print level 117 below 2 folds them in
}

}  // namespace
}  // namespace torvex
