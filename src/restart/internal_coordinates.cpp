/*
 * Converts a molecule between Cartesian positions and the bond, angle and third value of its
 * Z-matrix lines, and turns orbitals along with a geometry. ZVALUES measures the values and
 * records in each two-angle line the side its atom lies on; GETXYZ reads lines and values back and
 * places the atoms one after another, with two_angle_direction solving the two-angle case. ZXSWAP
 * can then move the result from the Z-matrix frame to chosen axes. ORBSROT applies a rotation to
 * orbital coefficients shell by shell.
 */
#include "restart/internal_coordinates.hpp"

#include <cmath>
#include <string>

#include "basis/shell_rotation.hpp"
#include "numerics/blas.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// Single-precision constant of the two-angle placement, widened.
constexpr double component_floor = 9.999999960041972e-13;  // 1e-12
// A cosine beyond this in size counts as an angle of 0 or pi; the margin of 1e-12 is about 1.4e-6
// radian.
constexpr double linear_cosine = 0.999999999999;

Point minus(const Point& a, const Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Point& a, const Point& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point unit(Point v) {
  NORMAL(v);
  return v;
}
Point at_distance(const Point& a, double r, const Point& w) {
  return {a[0] + r * w[0], a[1] + r * w[1], a[2] + r * w[2]};
}

[[noreturn]] void ill_defined(int atom) {
  fatal("Z-matrix is ill-defined for atom ", atom);
}

/// The direction w from atom a with w . u1 = c1 and w . u2 = c2. With g = u1 x u2 and h = c2 u1 -
/// c1 u2, g x w = -h; a component p of g that is not zero gives the other two components of w
/// linearly in w_p, and |w| = 1 is then the quadratic |g|^2 w_p^2 + 2 (h_q g_r - h_r g_q) w_p +
/// h_q^2 + h_r^2 - g_p^2 = 0, (p, q, r) cyclic. The root is the one on the side `side` of the
/// plane of u1 and u2.
Point two_angle_direction(const Point& u1, const Point& u2, double c1, double c2, int side, int atom) {
  const Point g = VPROD(u1, u2);
  const Point h{c2 * u1[0] - c1 * u2[0], c2 * u1[1] - c1 * u2[1], c2 * u1[2] - c1 * u2[2]};
  int p = 0;
  while (p < 3 && std::abs(g[static_cast<std::size_t>(p)]) <= component_floor) ++p;
  // If no component exceeds the floor, u1 and u2 are parallel, span no plane and do not fix w.
  if (p == 3) ill_defined(atom);
  const auto P = static_cast<std::size_t>(p), Q = static_cast<std::size_t>((p + 1) % 3),
             R = static_cast<std::size_t>((p + 2) % 3);
  const double a = dot(g, g);
  const double b = 2.0 * (h[Q] * g[R] - h[R] * g[Q]);
  const double c = h[Q] * h[Q] + h[R] * h[R] - g[P] * g[P];
  // A negative value means that no unit vector makes both angles. With u1 = x, u2 = y and c1 = c2
  // = 0.8, g is (0, 0, 1), a = 1, b = 0 and c = 0.64 + 0.64 - 1 = 0.28, which gives -1.12. The
  // test must precede QUAD, which takes the square root directly.
  if (b * b - 4.0 * a * c < 0.0) ill_defined(atom);
  const QuadraticRoots roots = QUAD(a, b, c);
  auto direction = [&](double wp) {
    Point w{};
    w[P] = wp;
    w[Q] = (g[Q] * wp - h[R]) / g[P];
    w[R] = (g[R] * wp + h[Q]) / g[P];
    return w;
  };
  const Point w_plus = direction(roots.plus);
  const Point w_minus = direction(roots.minus);
  // The two solutions mirror each other in the plane of u1 and u2, so their components along g
  // have opposite signs: side +1 takes the one along u1 x u2, side -1 the other.
  return dot(w_minus, g) * side < 0.0 ? w_plus : w_minus;
}

}  // namespace

std::vector<ZmatrixLine> zmatrix_lines(const ZmatrixState& z, int natoms) {
  std::vector<ZmatrixLine> lines(static_cast<std::size_t>(std::max(natoms, 0)));
  for (int i = 1; i <= natoms; ++i) {
    const std::size_t a = to_size(i);
    lines[a - 1] = {z.zmat_refs(a, 1), z.zmat_refs(a, 2), z.zmat_refs(a, 3), z.zmat_refs(a, 4)};
  }
  return lines;
}

void store_line_codes(ZmatrixState& z, std::span<const ZmatrixLine> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) z.zmat_refs(i + 1, 4) = lines[i].code;
}

InternalValues ZVALUES(std::span<const Point> X, std::span<ZmatrixLine> lines, int print_level) {
  const std::size_t n = lines.size();
  InternalValues v{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (std::size_t i = 0; i < n; ++i) {
    ZmatrixLine& line = lines[i];
    const int atom = static_cast<int>(i);  // 0-based for the geometry routines
    if (line.code >= 2) {
      v.r[i] = X[i][0];
      v.theta[i] = X[i][1];
      v.phi[i] = X[i][2];
      continue;
    }
    if (i >= 1) v.r[i] = BONDL(X, atom, line.j1 - 1);
    if (i >= 2) v.theta[i] = THVAL(X, line.j1 - 1, atom, line.j2 - 1);
    if (i >= 3) {
      if (line.code == 0) {
        v.phi[i] = FINPHI(X, atom, line.j1 - 1, line.j2 - 1, line.j3 - 1).phi;
      } else if (std::abs(line.code) == 1) {
        const SignedAngle second = TH2VAL(X, atom, line.j1 - 1, line.j2 - 1, line.j3 - 1);
        v.phi[i] = second.theta;
        // GETXYZ needs the current side: with the old sign, an atom that has crossed the plane of
        // its references would be rebuilt as its mirror image.
        line.code = second.sign;
      }
    }
  }
  if (print_level > 3) {
    out().list("...zvalues:");
    for (std::size_t i = 0; i < n; ++i)
      out().format("(I4,3F12.7)", static_cast<int>(i + 1), v.r[i], v.theta[i], v.phi[i]);
  }
  return v;
}

QuadraticRoots QUAD(double a, double b, double c) {
  const double root = std::sqrt(b * b - 4.0 * a * c);
  return {(-b + root) / (2.0 * a), (-b - root) / (2.0 * a)};
}

Point UVEC(std::span<const Point> X, int i, int j) {
  return unit(minus(X[to_size(i - 1)], X[to_size(j - 1)]));
}

// Atoms are placed in line order, so j1, j2 and j3 must name earlier atoms; a later one would
// still stand at the zero point Y starts with.
std::vector<Point> GETXYZ(std::span<const ZmatrixLine> lines, const InternalValues& v) {
  const std::size_t n = lines.size();
  std::vector<Point> Y(n, Point{});
  auto cartesian = [&](std::size_t i) { return lines[i].code >= 2; };
  auto given = [&](std::size_t i) { return Point{v.r[i], v.theta[i], v.phi[i]}; };
  if (n == 0) return Y;
  if (cartesian(0)) Y[0] = given(0);
  if (n < 2) return Y;
  Y[1] = cartesian(1) ? given(1) : Point{Y[0][0], Y[0][1], Y[0][2] + v.r[1]};
  if (n < 3) return Y;
  if (cartesian(2)) {
    Y[2] = given(2);
  } else {
    // The placement below takes atom 1 to be at the origin and atom 2 on the z axis, which given
    // Cartesian positions need not satisfy.
    if (cartesian(0) || cartesian(1)) {
      GIVEUP();
      out().list(" bad Z-matrix coordinates for atom 3");
      out().list(" if either of first two atoms is cartesian,");
      out().list(" then third atom must be cartesian as well.");
      SPLAT();
    }
    const double r = v.r[2], theta = v.theta[2];
    // The angle is measured at j1 from the line to the other atom, which points up from atom 1 and
    // down from atom 2. With atom 2 at z = 2, r = 1.5 and theta = 60 degrees, z is 0.75 for j1 = 1
    // and 2 - 0.75 = 1.25 for j1 = 2.
    const double z = lines[2].j1 == 1 ? r * std::cos(theta) : Y[1][2] - r * std::cos(theta);
    Y[2] = {r * std::sin(theta), Y[1][1], z};
  }
  for (std::size_t i = 3; i < n; ++i) {
    if (cartesian(i)) {
      Y[i] = given(i);
      continue;
    }
    const ZmatrixLine& line = lines[i];
    const Point& a = Y[to_size(line.j1 - 1)];
    const Point& b = Y[to_size(line.j2 - 1)];
    const Point& d = Y[to_size(line.j3 - 1)];
    const double ct = std::cos(v.theta[i]), st = std::sin(v.theta[i]);
    // sin(theta) is practically zero here, so the third value no longer matters and the atom goes
    // on the line through b and a: theta = pi continues beyond a, theta = 0 points back toward b.
    if (std::abs(ct) > linear_cosine) {
      Y[i] = at_distance(a, -ct * v.r[i], unit(minus(a, b)));
    } else if (line.code == 0) {
      const double cp = std::cos(v.phi[i]), sp = std::sin(v.phi[i]);
      // u runs from b to a, e2 is normal to the plane of d, b and a, and e3 lies in that plane at
      // right angles to u. phi = 0 therefore puts the atom on the side of d, phi = pi on the far
      // side.
      const Point e1 = unit(minus(b, d));
      const Point u = unit(minus(a, b));
      const Point e2 = unit(VPROD(e1, u));
      const Point e3 = unit(VPROD(e2, u));
      Point w{};
      for (std::size_t c = 0; c < 3; ++c) w[c] = st * sp * e2[c] + st * cp * e3[c] - ct * u[c];
      Y[i] = at_distance(a, v.r[i], w);
    } else {
      const Point w = two_angle_direction(unit(minus(b, a)), unit(minus(d, a)), ct, std::cos(v.phi[i]),
                                          line.code, static_cast<int>(i + 1));
      Y[i] = at_distance(a, v.r[i], w);
    }
  }
  return Y;
}

// `axes` has to follow each swap, since the second swap looks up where the second axis now sits.
// From axes (3, 1, 2) with orient (1, 2, 3), columns 3 and 1 trade places and axes becomes (1, 3,
// 2); then columns 3 and 2 trade and it ends as (1, 2, 3).
void ZXSWAP(std::span<Point> Y, const std::array<int, 3>& orient, std::array<int, 3>& axes) {
  auto swap_columns = [&](int a, int b) {
    for (Point& y : Y) std::swap(y[to_size(a - 1)], y[to_size(b - 1)]);
  };
  const int t1 = std::abs(orient[0]), t2 = std::abs(orient[1]);
  swap_columns(axes[0], t1);
  if (t1 == axes[1]) std::swap(axes[0], axes[1]);
  if (t1 == axes[2]) std::swap(axes[0], axes[2]);
  swap_columns(axes[1], t2);
  if (t2 == axes[2]) std::swap(axes[1], axes[2]);
  for (int k = 0; k < 3; ++k) {
    if (orient[static_cast<std::size_t>(k)] >= 0) continue;
    const std::size_t column = to_size(std::abs(orient[static_cast<std::size_t>(k)]) - 1);
    for (Point& y : Y) y[column] = -y[column];
  }
}

std::array<OwnedShellComponents, 5> basis_shell_components(const JobState& job) {
  return {shell_components(job, 1), shell_components(job, 2), shell_components(job, 3),
          shell_components(job, 4), shell_components(job, 5)};
}

std::vector<int> basis_block_types(const JobState& job) {
  std::vector<int> types;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int b = 1; b <= job.basis_block_table.ncblk(to_size(a)); ++b)
      types.push_back(job.basis_block_table.block_l1(to_size(a), to_size(b)));
  return types;
}

void ORBSROT(MatrixView C, std::span<const int> block_types, const Rotation& R,
             std::span<const OwnedShellComponents, 5> shells) {
  // D_L = GETLROT(R^T)^T: the functions turn with GETLROT, their coefficients with the transpose
  // of the inverse turn.
  const Rotation Rt = transposed(R);
  std::array<std::vector<double>, 5> D;
  for (std::size_t L = 0; L < 5; ++L) {
    const auto count = static_cast<std::size_t>(shells[L].view().count());
    D[L].assign(count * count, 0.0);
    GETLROT1(ConstMatrixView(Rt.data(), 3, 3), shells[L].view(), MatrixView(D[L].data(), count, count));
  }
  std::vector<double> turned(C.rows());
  for (std::size_t j = 0; j < C.columns(); ++j) {
    std::span<double> c = C.column(j);
    std::size_t q = 0;
    for (int type : block_types) {
      if (type < 1 || type > 5) fatal(" Routine orbsrot can only do up to G");
      const std::size_t L = static_cast<std::size_t>(type - 1);
      const int count = shells[L].view().count();
      if (q + static_cast<std::size_t>(count) > C.rows())
        fatal(" orbsrot: the basis blocks exceed the orbitals' length");
      // q is the first row of the current block: types 1, 1, 2 start at rows 0, 1 and 2 and end at
      // 5. SGEMV may not write over its input, hence the buffer; its beta of 0 ignores what the
      // previous column left there.
      SGEMV('n', count, count, 1.0, D[L].data(), count, c.data() + q, 1, 0.0, turned.data() + q, 1);
      q += static_cast<std::size_t>(count);
    }
    std::copy(turned.begin(), turned.begin() + static_cast<std::ptrdiff_t>(q), c.begin());
  }
}

}  // namespace torvex
