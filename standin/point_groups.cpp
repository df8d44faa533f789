/*
 * Builds the operations and table rows of five point groups, tests a geometry against a group and
 * writes the group out as text. point_group picks a builder by name; each builder fills the
 * operations through make and then its rows in the same order, so entry k of a row belongs to
 * operation k. check_symmetry and symmetry_file_text both take a finished group and leave it
 * unchanged. The matrices are row-major 3 x 3 arrays that act about the origin, so a geometry must
 * already be centred there.
 */
#include "standin/point_groups.hpp"
#include "state/fixed_table.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace torvex::standin {
namespace {

using Matrix = std::array<double, 9>;
using Vector = std::array<double, 3>;
constexpr double pi = std::numbers::pi;

// Axis-angle formula for a right-handed turn by w radians; n must have unit length, or the result
// is not a rotation. About z by 90 degrees c = 0, s = 1 and t = 1, which gives rows (0, -1, 0),
// (1, 0, 0), (0, 0, 1): x goes to y.
Matrix rotation(const Vector& n, double w) {
  const double c = std::cos(w), s = std::sin(w), t = 1 - c;
  return {t * n[0] * n[0] + c,        t * n[0] * n[1] - s * n[2], t * n[0] * n[2] + s * n[1],
          t * n[0] * n[1] + s * n[2], t * n[1] * n[1] + c,        t * n[1] * n[2] - s * n[0],
          t * n[0] * n[2] - s * n[1], t * n[1] * n[2] + s * n[0], t * n[2] * n[2] + c};
}

// The analysis reads the names: a twofold rotation is "C2", a mirror starts with "sigma", the
// inversion is "i".
GroupOperation make(const std::string& name, int order, int power, int det, Vector axis) {
  // The axis may have any length except zero, which would divide by zero; td passes (1, 1, 1), for
  // example. Angles and matrix are both taken from the normalised axis.
  double r = std::hypot(axis[0], axis[1], axis[2]);
  for (double& x : axis) x /= r;
  GroupOperation op{name,
                    order,
                    power,
                    det,
                    std::acos(std::clamp(axis[2], -1.0, 1.0)),
                    std::atan2(axis[1], axis[0]),
                    rotation(axis, 2 * pi * power / order)};
  // The sign turns a half turn into a mirror: for normal y the rotation diag(-1, 1, -1) becomes
  // diag(1, -1, 1). With order 1 and power 1 the full turn is the identity, and det = -1 makes it
  // the inversion.
  for (double& x : op.R) x *= det;
  // Clean the rounding of exact entries (0, +-1/2, +-1) so that the file states them exactly.
  for (double& x : op.R)
    for (double exact : {0.0, 0.5, -0.5, 1.0, -1.0})
      if (std::abs(x - exact) < 1e-14) x = exact;
  return op;
}

// Characters of the one-dimensional irrep carried by the monomial x^a y^b z^c, for operations that
// are diagonal.
std::vector<double> monomial_characters(const std::vector<GroupOperation>& ops, int a, int b, int c) {
  // Only the diagonal of R is read, and its entries are +-1 for the groups that call this. C2
  // about z is diag(-1, -1, 1), so xy (a = b = 1, c = 0) gives 1 and x gives -1.
  std::vector<double> row;
  row.reserve(ops.size());
  for (const auto& op : ops)
    row.push_back(std::pow(op.R[0], a) * std::pow(op.R[4], b) * std::pow(op.R[8], c));
  return row;
}

// Takes R_ii, since 4 * i lands on entries 0, 4 and 8. A negative sign_by_det multiplies by det: a
// td mirror that swaps x and y has R_zz = 1, so T2z gets 1 and T1z gets -1.
std::vector<double> diagonal(const std::vector<GroupOperation>& ops, int i, double sign_by_det) {
  std::vector<double> row;
  row.reserve(ops.size());
  for (const auto& op : ops) row.push_back(op.R[4 * to_size(i)] * (sign_by_det < 0 ? op.det : 1));
  return row;
}

// D_ii of the two-dimensional representation on the quadratic forms (2z^2 - x^2 - y^2)/sqrt6 and
// (x^2 - y^2)/sqrt2, which transform as A -> R A R^T.
std::vector<double> quadratic_e_diagonal(const std::vector<GroupOperation>& ops, int i) {
  const double s6 = 1 / std::sqrt(6.0), s2 = 1 / std::sqrt(2.0);
  // Both forms have unit norm as matrices (1/6 + 1/6 + 4/6 = 1 and 1/2 + 1/2 = 1), so the
  // projection below needs no further division.
  Matrix A = i == 0 ? Matrix{-s6, 0, 0, 0, -s6, 0, 0, 0, 2 * s6} : Matrix{s2, 0, 0, 0, -s2, 0, 0, 0, 0};
  std::vector<double> row;
  for (const auto& op : ops) {
    double value = 0;
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) {
        double rar = 0;
        for (int k = 0; k < 3; ++k)
          for (int m = 0; m < 3; ++m)
            rar += op.R[3 * to_size(p) + to_size(k)] * A[3 * to_size(k) + to_size(m)] *
                   op.R[3 * to_size(q) + to_size(m)];
        // Sums the elementwise product of A with R A R^T, its overlap with its own image. A
        // threefold turn about (1, 1, 1) permutes the diagonal of the first form, giving -2/6 +
        // 1/6 - 2/6 = -1/2. R enters twice, so det cancels.
        value += A[3 * to_size(p) + to_size(q)] * rar;
      }
    row.push_back(std::abs(value) < 1e-14 ? 0.0 : value);
  }
  return row;
}

// The rows follow how 1, xy, x and y change sign. B1, carried by x, reads 1, -1, 1, -1 over E, C2,
// sigma_xz and sigma_yz.
PointGroup c2v() {
  PointGroup g{"C2v", {}, {1, 1, 1, 1}, {}};
  g.operations = {make("E", 1, 1, 1, {0, 0, 1}), make("C2", 2, 1, 1, {0, 0, 1}),
                  make("sigma_xz", 2, 1, -1, {0, 1, 0}), make("sigma_yz", 2, 1, -1, {1, 0, 0})};
  const auto& o = g.operations;
  g.types = {{"A1", 1, monomial_characters(o, 0, 0, 0)},
             {"A2", 1, monomial_characters(o, 1, 1, 0)},
             {"B1", 1, monomial_characters(o, 1, 0, 0)},
             {"B2", 1, monomial_characters(o, 0, 1, 0)}};
  return g;
}

// The last four operations are the first four times the inversion, in the same order. The g rows
// use monomials of even degree and the u rows odd ones, so i gives 1 and -1. The three C2 share a
// name and differ by their axis.
PointGroup d2h() {
  PointGroup g{"D2h", {}, {1, 1, 1, 1, 1, 1, 1, 1}, {}};
  g.operations = {make("E", 1, 1, 1, {0, 0, 1}),         make("C2", 2, 1, 1, {0, 0, 1}),
                  make("C2", 2, 1, 1, {0, 1, 0}),        make("C2", 2, 1, 1, {1, 0, 0}),
                  make("i", 1, 1, -1, {0, 0, 1}),        make("sigma_xy", 2, 1, -1, {0, 0, 1}),
                  make("sigma_xz", 2, 1, -1, {0, 1, 0}), make("sigma_yz", 2, 1, -1, {1, 0, 0})};
  const auto& o = g.operations;
  g.types = {{"Ag", 1, monomial_characters(o, 0, 0, 0)},  {"B1g", 1, monomial_characters(o, 1, 1, 0)},
             {"B2g", 1, monomial_characters(o, 1, 0, 1)}, {"B3g", 1, monomial_characters(o, 0, 1, 1)},
             {"Au", 1, monomial_characters(o, 1, 1, 1)},  {"B1u", 1, monomial_characters(o, 0, 0, 1)},
             {"B2u", 1, monomial_characters(o, 0, 1, 0)}, {"B3u", 1, monomial_characters(o, 1, 0, 0)}};
  return g;
}

// Two irreps but three rows: the complex pair E is stored as cosines (1, -1/2, -1/2) with images 2
// and sines (0, +0.866, -0.866) with images 0. The axis must be z for R[0] and R[3] to be the
// cosine and sine.
PointGroup c3() {
  PointGroup g{"C3", {}, {1, 2}, {}};
  g.operations = {make("E", 1, 1, 1, {0, 0, 1}), make("C3", 3, 1, 1, {0, 0, 1}),
                  make("C3^2", 3, 2, 1, {0, 0, 1})};
  std::vector<double> ones(3, 1.0), cosine, sine;
  for (const auto& op : g.operations) {
    cosine.push_back(op.R[0]);  // cos(2 pi k / 3)
    sine.push_back(op.R[3]);    // sin(2 pi k / 3)
  }
  g.types = {{"A", 1, ones}, {"E+", 2, cosine}, {"E-", 0, sine}};
  return g;
}

PointGroup c3v() {
  PointGroup g{"C3v", {}, {1, 1, 2}, {}};
  g.operations = {make("E", 1, 1, 1, {0, 0, 1}), make("C3", 3, 1, 1, {0, 0, 1}),
                  make("C3^2", 3, 2, 1, {0, 0, 1})};
  // The mirrors contain z and the directions at 0, 60 and 120 degrees from x (the first is xz).
  for (int k = 0; k < 3; ++k) {
    // The normal is the in-plane direction turned by 90 degrees. For a = 60 degrees it is (-0.866,
    // 0.5, 0), so R has xx = -1/2 and yy = 1/2, the Ex and Ey entries of that mirror.
    double a = k * pi / 3;
    g.operations.push_back(make("sigma_v" + std::to_string(k + 1), 2, 1, -1, {-std::sin(a), std::cos(a), 0}));
  }
  std::vector<double> ones(6, 1.0), signs;
  for (const auto& op : g.operations) signs.push_back(op.det);
  // E on (x, y): the upper 2 x 2 block of R.
  g.types = {{"A1", 1, ones},
             {"A2", 1, signs},
             {"Ex", 1, diagonal(g.operations, 0, 1)},
             {"Ey", 1, diagonal(g.operations, 1, 1)}};
  return g;
}

// Gives 24 operations: 1 identity, 8 threefold turns, 3 twofold turns, 6 S4 and 6 mirrors. The
// threefold axes point to alternate corners of a cube.
PointGroup td() {
  PointGroup g{"Td", {}, {1, 1, 2, 3, 3}, {}};
  auto& o = g.operations;
  o.push_back(make("E", 1, 1, 1, {0, 0, 1}));
  const std::array<Vector, 4> threefold = {{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
  for (const Vector& n : threefold)
    for (int k = 1; k <= 2; ++k) o.push_back(make(k == 1 ? "C3" : "C3^2", 3, k, 1, n));
  const std::array<Vector, 3> axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (std::size_t d = 0; d < 3; ++d) o.push_back(make("C2", 2, 1, 1, axes[d]));
  // S4 = sigma_h C4 = -C4^3, and S4^3 = -C4.
  for (std::size_t d = 0; d < 3; ++d) {
    o.push_back(make("S4", 4, 3, -1, axes[d]));
    o.push_back(make("S4^3", 4, 1, -1, axes[d]));
  }
  // Each normal is a face diagonal, so the mirror exchanges two coordinates: (1, -1, 0) swaps x
  // and y, and (1, 1, 0) swaps them and flips both signs.
  const std::array<Vector, 6> normals = {
      {{1, -1, 0}, {1, 1, 0}, {1, 0, -1}, {1, 0, 1}, {0, 1, -1}, {0, 1, 1}}};
  for (const Vector& n : normals) o.push_back(make("sigma_d", 2, 1, -1, n));
  // Sized from o, so it must come after the last operation is added.
  std::vector<double> ones(o.size(), 1.0), signs;
  for (const auto& op : o) signs.push_back(op.det);
  // T2 on (x, y, z): D = R; T1 = A2 x T2: D = det R; E on the quadratic forms.
  g.types = {{"A1", 1, ones},
             {"A2", 1, signs},
             {"E1", 1, quadratic_e_diagonal(o, 0)},
             {"E2", 1, quadratic_e_diagonal(o, 1)},
             {"T1x", 1, diagonal(o, 0, -1)},
             {"T1y", 1, diagonal(o, 1, -1)},
             {"T1z", 1, diagonal(o, 2, -1)},
             {"T2x", 1, diagonal(o, 0, 1)},
             {"T2y", 1, diagonal(o, 1, 1)},
             {"T2z", 1, diagonal(o, 2, 1)}};
  return g;
}

// Matrix times column vector, the convention in which R carries the point r to R r.
Vector apply(const Matrix& R, double x, double y, double z) {
  return {R[0] * x + R[1] * y + R[2] * z, R[3] * x + R[4] * y + R[5] * z, R[6] * x + R[7] * y + R[8] * z};
}

}  // namespace

std::optional<PointGroup> point_group(const std::string& name) {
  std::string key;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key == "c2v") return c2v();
  if (key == "c3") return c3();
  if (key == "c3v") return c3v();
  if (key == "d2h") return d2h();
  if (key == "td") return td();
  return std::nullopt;
}

void check_symmetry(const PointGroup& group, const std::vector<InputAtom>& atoms,
                    const std::vector<InputCharge>& charges) {
  // Converts the limit to bohr, the unit of the coordinates: about 1.9e-4.
  const double tolerance = 1e-4 / angstrom_per_bohr;
  for (const GroupOperation& op : group.operations) {
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      // The image may fall on the atom itself, as for an atom on the axis or in the mirror plane.
      Vector y = apply(op.R, atoms[a].x, atoms[a].y, atoms[a].z);
      bool found = std::any_of(atoms.begin(), atoms.end(), [&](const InputAtom& b) {
        return b.atomic_number == atoms[a].atomic_number &&
               std::hypot(y[0] - b.x, y[1] - b.y, y[2] - b.z) < tolerance;
      });
      if (!found)
        throw InputError("the geometry does not have symmetry " + group.name + ": " + op.name +
                         " moves atom " + std::to_string(a + 1) + " onto no atom of its element");
    }
    for (std::size_t k = 0; k < charges.size(); ++k) {
      Vector y = apply(op.R, charges[k].x, charges[k].y, charges[k].z);
      bool found = std::any_of(charges.begin(), charges.end(), [&](const InputCharge& b) {
        // Charges are real numbers, so they match within 1e-10 instead of exactly.
        return std::abs(b.q - charges[k].q) < 1e-10 &&
               std::hypot(y[0] - b.x, y[1] - b.y, y[2] - b.z) < tolerance;
      });
      if (!found)
        throw InputError("the point charges do not have symmetry " + group.name + ": " + op.name +
                         " moves charge " + std::to_string(k + 1) + " onto no equal charge");
    }
  }
}

std::string symmetry_file_text(const PointGroup& group, const std::vector<InputAtom>& atoms,
                               const std::vector<InputCharge>& charges) {
  char line[256];
  std::string text = " symmetry description written by torvex-job\n";
  (void)std::snprintf(line, sizeof line, " %zu\n", atoms.size() + charges.size());
  text += line;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    (void)std::snprintf(line, sizeof line, " %zu %.16e %.16e %.16e\n", a + 1, atoms[a].x, atoms[a].y,
                        atoms[a].z);
    text += line;
  }
  // Charges are numbered from 1 again, after the atoms; the count at the top covers both.
  for (std::size_t k = 0; k < charges.size(); ++k) {
    (void)std::snprintf(line, sizeof line, " %zu %.16e %.16e %.16e\n", k + 1, charges[k].x, charges[k].y,
                        charges[k].z);
    text += line;
  }
  text.append(" Point Group Symmetry : ").append(group.name).append("\n");
  text.append(" Number of symmetry operations ").append(std::to_string(group.operations.size())).append("\n");
  for (const GroupOperation& op : group.operations) {
    (void)std::snprintf(line, sizeof line, "%5d%5d%5d%20.16f%20.16f  %-8.8s\n", op.order, op.power, op.det,
                        op.theta, op.phi, op.name.c_str());
    // The name field holds eight characters, just enough for "sigma_xz" and "sigma_v1". Each angle
    // has 20 columns, so even -3.1415926535897931, with 19, keeps a blank before it.
    text += line;
    for (int i = 0; i < 3; ++i) {
      (void)std::snprintf(line, sizeof line, " %.17g %.17g %.17g\n", op.R[3 * to_size(i)],
                          op.R[3 * to_size(i) + 1], op.R[3 * to_size(i) + 2]);
      text += line;
    }
  }
  text.append(" Number of irreducible representations ")
      .append(std::to_string(group.irrep_dimensions.size()))
      .append("\n");
  for (int d : group.irrep_dimensions) text.append(" ").append(std::to_string(d));
  text += "\n Character table (degenerate irreps: diagonal elements of the representation)\n";
  for (const GroupType& t : group.types) {
    text.append(" ").append(t.name).append(" ").append(std::to_string(t.images)).append("\n");
    for (std::size_t k = 0; k < t.row.size(); ++k) {
      (void)std::snprintf(line, sizeof line, " %.17g", t.row[k]);
      text += line;
      // Breaks after six values and at the end of the row, once when both coincide: 8 values take
      // lines of 6 and 2, 24 take four full lines.
      if (k % 6 == 5 || k + 1 == t.row.size()) text += "\n";
    }
  }
  return text;
}

}  // namespace torvex::standin
