/*
 * Computes electrostatic repulsion energies, centre of mass and principal moments, internal
 * coordinates and damped grid weights from Cartesian positions. The kernels work on plain spans;
 * the JobState overloads unpack the job's arrays and call them. INERT builds on GETCOM, and the
 * bond angles are derived from BONDL distances alone.
 */
#include "molecule/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr double coincident = widened(1.0e-12f);  // squared distance of a charge on a point
constexpr double in_line = widened(1.0e-6f);      // squared normal of three atoms in line

Point minus(const Point& a, const Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Point& a, const Point& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double distance2(const Point& a, const Point& b) {
  return dot(minus(a, b), minus(a, b));
}

// The angle at the vertex from the three side lengths, the cosine clamped against rounding.
double angle_from_sides(double r_first, double r_second, double r_opposite) {
  // Law of cosines, so both sides at the vertex must be non-zero. Sides 3 and 4 with 5 opposite
  // give a cosine of 0 and an angle of pi/2.
  const double c =
      (r_first * r_first + r_second * r_second - r_opposite * r_opposite) / (2 * r_first * r_second);
  return std::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace

NuclearEnergies NUCREP(std::span<const double> nuclear_charges, std::span<const Point> atoms,
                       ConstMatrixView distances, const PointChargeSet& charges, int print_level) {
  NuclearEnergies e;
  const std::size_t na = atoms.size(), nq = charges.charges.size();
  // Running j below i counts each pair once and never touches the zero diagonal of the distance
  // table.
  for (std::size_t i = 0; i < na; ++i)
    for (std::size_t j = 0; j < i; ++j)
      e.nuclear += nuclear_charges[i] * nuclear_charges[j] / distances(i, j);
  for (std::size_t i = 0; i < na; ++i)
    for (std::size_t k = 0; k < nq; ++k) {
      const double d2 = distance2(atoms[i], charges.positions[k]);
      // A charge sitting on a nucleus would divide by zero, so its term is dropped from the sum.
      if (d2 > coincident) e.nucleus_charge += nuclear_charges[i] * charges.charges[k] / std::sqrt(d2);
    }
  for (std::size_t k = 0; k < nq; ++k)
    for (std::size_t l = 0; l < k; ++l) {
      const double d2 = distance2(charges.positions[k], charges.positions[l]);
      if (d2 > coincident) e.charge_charge += charges.charges[k] * charges.charges[l] / std::sqrt(d2);
    }
  out().format("(2X,A,F16.9,1X,A)", "nuclear repulsion energy.......", e.nuclear, "hartrees");
  if (nq > 0 && print_level >= 2) {
    out().format("(2X,A,F16.9,1X,A)", "nuclear-point charge energy....", e.nucleus_charge, "hartrees");
    out().format("(2X,A,F16.9,1X,A)", "point-charge repulsion energy..", e.charge_charge, "hartrees");
  }
  e.repulsion = print_level < 2 ? e.nuclear + e.nucleus_charge + e.charge_charge : e.nuclear;
  return e;
}

std::vector<Point> atom_positions(const JobState& job) {
  std::vector<Point> atoms;
  const auto& xyz = job.atom_geometry.xyz;  // x of the 200 atoms, then y, then z
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto s = static_cast<std::size_t>(a);
    // Element numbers start at 1 and the stride is the array capacity, not the atom count: atom 3
    // has its x, y and z at 3, 203 and 403.
    atoms.push_back({xyz(s), xyz(s + 200), xyz(s + 400)});
  }
  return atoms;
}

std::vector<Point> point_charge_positions(const JobState& job) {
  std::vector<Point> positions;
  const auto& xyz = job.point_charges.xyz;  // x of the 20000 charges, then y, then z
  for (int k = 1; k <= job.point_charges.count; ++k) {
    const auto s = static_cast<std::size_t>(k);
    positions.push_back({xyz(s), xyz(s + max_point_charges), xyz(s + 2 * std::size_t{max_point_charges})});
  }
  return positions;
}

NuclearEnergies NUCREP(JobState& job) {
  const auto natoms = static_cast<std::size_t>(job.sizes.natoms);
  const std::vector<Point> atoms = atom_positions(job), charges = point_charge_positions(job);
  const std::span<const double> Z(job.atom_geometry.charge.values.data(), natoms);
  const std::span<const double> q(job.point_charges.charge.values.data(), charges.size());
  // Only the leading natoms x natoms corner is used, but columns remain 200 apart as in the stored
  // table.
  const ConstMatrixView R(job.atom_pair_table.atom_distances.values.data(), natoms, natoms, 200);
  const NuclearEnergies e =
      NUCREP(Z, atoms, R, {charges, q}, job.print_levels[PrintLevel::nuclear_repulsion]);
  // Below print level 2 this value already contains the two energies stored next, so adding all
  // three would count the charge terms twice.
  job.scf_energies.term2 = e.repulsion;
  job.scf_energies.term3 = e.nucleus_charge;
  job.scf_energies.term4 = e.charge_charge;
  return e;
}

Point GETCOM(std::span<const double> masses, std::span<const std::int32_t> flags,
             std::span<const Point> atoms) {
  double total = 0.0;
  Point centre{};
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // Negative flags take part too; only 0 excludes an atom.
    if (flags[i] == 0) continue;
    total += masses[i];
    for (int c = 0; c < 3; ++c) centre[c] += masses[i] * atoms[i][c];
  }
  const double f = 1.0 / total;
  for (double& c : centre) c *= f;
  return centre;
}

Inertia INERT(std::span<const double> masses, std::span<const std::int32_t> flags,
              std::span<const Point> atoms) {
  const Point centre = GETCOM(masses, flags, atoms);
  Inertia result;
  // The tensor is built in place in result.axes, and the diagonalisation then replaces it with the
  // axes.
  std::array<double, 9>& I = result.axes;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // An atom with a negative flag shapes the centre and the tensor but adds nothing to the
    // reported total mass.
    if (flags[i] > 0) result.total_mass += masses[i];
    if (flags[i] == 0) continue;
    const Point d = minus(atoms[i], centre);
    const double m = masses[i];
    I[0] += m * (d[1] * d[1] + d[2] * d[2]);
    I[4] += m * (d[2] * d[2] + d[0] * d[0]);
    I[8] += m * (d[0] * d[0] + d[1] * d[1]);
    // Elements 3, 6 and 7 are the xy, xz and yz products of inertia; they are mirrored below to
    // make the matrix symmetric.
    I[3] -= m * d[0] * d[1];
    I[6] -= m * d[0] * d[2];
    I[7] -= m * d[1] * d[2];
  }
  I[1] = I[3];
  I[2] = I[6];
  I[5] = I[7];
  const std::array<std::int32_t, 3> labels{1, 1, 1};
  ZDIABLK(1, 2, MatrixView(I.data(), 3, 3), result.moments, labels);
  return result;
}

Inertia INERT(const JobState& job) {
  const auto natoms = static_cast<std::size_t>(job.sizes.natoms);
  const std::vector<Point> atoms = atom_positions(job);
  return INERT(std::span<const double>(job.geometry_extras.atom_masses.values.data(), natoms),
               std::span<const std::int32_t>(job.atom_table.table.values.data(), natoms), atoms);
}

double BONDL(std::span<const Point> atoms, int i, int j) {
  return i == j ? 0.0 : std::sqrt(distance2(atoms[j], atoms[i]));
}

double THVAL(std::span<const Point> atoms, int i, int j, int k) {
  // The side opposite atom i is j-k.
  return angle_from_sides(BONDL(atoms, i, j), BONDL(atoms, i, k), BONDL(atoms, j, k));
}

SignedAngle TH2VAL(std::span<const Point> atoms, int i, int j, int k, int l) {
  SignedAngle result;
  // The vertex here is j, not i as in THVAL. Atom k influences only the sign.
  result.theta = angle_from_sides(BONDL(atoms, j, i), BONDL(atoms, j, l), BONDL(atoms, i, l));
  const Point n = VPROD(minus(atoms[j], atoms[k]), minus(atoms[j], atoms[l]));
  result.sign = dot(minus(atoms[i], atoms[j]), n) >= 0.0 ? 1 : -1;
  return result;
}

Dihedral FINPHI(std::span<const Point> atoms, int i, int j, int k, int l) {
  const Point kj = minus(atoms[k], atoms[j]);
  // Both normals are taken against the central bond. Because nB uses k - l, planar cis gives
  // antiparallel normals and planar trans parallel ones, which is why the angle is later
  // subtracted from pi.
  const Point nA = VPROD(minus(atoms[i], atoms[j]), kj);
  const Point nB = VPROD(minus(atoms[k], atoms[l]), kj);
  Dihedral result;
  const double a2 = dot(nA, nA), b2 = dot(nB, nB);
  // The squared normal grows with the bond lengths, so this is not a pure angle test: with two
  // bonds of 2 bohr the limit is a sine of 0.00025. Returning early also keeps the division by
  // sqrt(a2 * b2) away from zero.
  if (a2 < in_line) result.flag += 1;
  if (b2 < in_line) result.flag += 2;
  if (result.flag != 0) return result;
  double phi = std::acos(std::clamp(dot(nA, nB) / std::sqrt(a2 * b2), -1.0, 1.0));
  // The triple product supplies the sense of rotation that acos loses. An acos of 2.0 with a
  // positive product becomes -2.0, then pi + 2.0 = 5.142, and wraps to -1.142.
  if (dot(kj, VPROD(nA, nB)) > 0.0) phi = -phi;
  phi = std::numbers::pi - phi;
  if (phi > std::numbers::pi) phi -= 2 * std::numbers::pi;
  if (phi < -std::numbers::pi) phi += 2 * std::numbers::pi;
  result.phi = phi;
  return result;
}

double FIXWGT(MatrixView P, const Point& a, double alpha) {
  double largest = 0.0;
  for (std::size_t p = 0; p < P.rows(); ++p) {
    const double r2 = distance2({P(p, 0), P(p, 1), P(p, 2)}, a);
    // Weights change in place, so calls for several centres multiply their damping factors. With
    // alpha = 0.5, a point 2 bohr away keeps exp(-2), about 0.135 of its weight.
    P(p, 3) *= std::exp(-alpha * r2);
    largest = std::max(largest, P(p, 3));
  }
  return largest;
}

}  // namespace torvex
