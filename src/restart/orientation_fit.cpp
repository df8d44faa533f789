/*
 * Finds the rotation and translation that lay one geometry over another. ALIGNMOL is the full
 * path: fit_axes compares the axes of weighted moment matrices for a first rotation, INVEUL turns
 * it into Euler angles, BESTROT refines angles and shift by repeated MRQMIN steps, and the result
 * moves X2. MRQMIN keeps its progress in MarquardtState and calls MRQCOF for the sums and GAUSSJ
 * for the linear solve; RotationModel supplies values and derivatives. UNROTMOL stops after the
 * axis comparison. Rotations are stored by columns, and a fitted R acts on row vectors from the
 * right.
 */
#include "restart/orientation_fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// Single-precision constants of the fit, as the doubles they widen to.
constexpr double dev_limit = 0.0010000000474974513;        // 0.001
constexpr double weight_floor = 1.000000013351432e-10;     // 1e-10
// Serves both as the largest relative change of chi-square that counts as none and as a guard
// against dividing by zero when chi-square is 0.
constexpr double change_limit = 1.000000013351432e-10;     // 1e-10
constexpr double degenerate_beta = 9.999999974752427e-07;  // 1e-6
constexpr double first_alamda = 0.009999999776482582;      // 0.01
constexpr double alamda_down = 0.10000000149011612;        // 0.1
constexpr int max_gaussj = 1200;

// Elements are stored column by column, so the brace lists in rz, ry and their derivatives read as
// columns: {c, s, 0, ...} starts with the image of the x axis.
double& at(Rotation& R, int i, int j) {
  return R[static_cast<std::size_t>(i) + 3 * static_cast<std::size_t>(j)];
}
double at(const Rotation& R, int i, int j) {
  return R[static_cast<std::size_t>(i) + 3 * static_cast<std::size_t>(j)];
}

Point minus(const Point& a, const Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

/// The row x times R.
Point row_times(const Point& x, const Rotation& R) {
  Point y{};
  for (int b = 0; b < 3; ++b)
    for (int a = 0; a < 3; ++a)
      y[static_cast<std::size_t>(b)] += x[static_cast<std::size_t>(a)] * at(R, a, b);
  return y;
}

/// R x for a column x.
Point times(const Rotation& R, const Point& x) {
  Point y{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      y[static_cast<std::size_t>(a)] += at(R, a, b) * x[static_cast<std::size_t>(b)];
  return y;
}

Rotation rz(double p) {
  const double c = std::cos(p), s = std::sin(p);
  return {c, s, 0, -s, c, 0, 0, 0, 1};
}
Rotation ry(double p) {
  const double c = std::cos(p), s = std::sin(p);
  return {c, 0, -s, 0, 1, 0, s, 0, c};
}
Rotation drz(double p) {
  const double c = std::cos(p), s = std::sin(p);
  return {-s, c, 0, -c, -s, 0, 0, 0, 0};
}
Rotation dry(double p) {
  const double c = std::cos(p), s = std::sin(p);
  return {-s, 0, -c, 0, 0, 0, c, 0, -s};
}

void print_rows(Unit& u, std::string_view edit, const Rotation& R) {
  for (int i = 0; i < 3; ++i) u.format(edit, at(R, i, 0), at(R, i, 1), at(R, i, 2));
}

void list_geometry(std::string_view title, std::span<const Point> X) {
  Unit& u = console();
  u.write_line("");
  u.write_line(title);
  for (std::size_t i = 0; i < X.size(); ++i)
    u.format("(I4,2X,3F18.9)", static_cast<int>(i + 1), X[i][0], X[i][1], X[i][2]);
}

void print_rms(std::span<const Point> X2, std::span<const Point> X1) {
  double sum = 0.0;
  for (std::size_t i = 0; i < X1.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) sum += (X2[i][c] - X1[i][c]) * (X2[i][c] - X1[i][c]);
  out().format("(A,F15.6)", "RMS difference: ", std::sqrt(sum / (3.0 * static_cast<double>(X1.size()))));
}

/// The centred geometry and its pseudo-moment axes (eigenvalues ascending).
struct MomentAxes {
  std::vector<Point> centred;
  Rotation axes{};  // column k the axis of moment k
};

// The centre comes from GETCOM, but the moments use weights that grow with the atom's place in the
// list. Like atoms thus count differently, which helps to keep the moments of a symmetric molecule
// apart; equal moments would leave their axes undetermined. Both geometries must therefore list
// their atoms in the same order.
MomentAxes moment_axes(std::span<const Point> X, const FitAtoms& atoms, int which) {
  MomentAxes result;
  const Point centre = GETCOM(atoms.masses, atoms.real_atom, X);
  result.centred.resize(X.size());
  Rotation& M = result.axes;
  M.fill(0.0);
  for (std::size_t i = 0; i < X.size(); ++i) {
    result.centred[i] = minus(X[i], centre);
    if (atoms.included[i] == 0) continue;
    // Atoms 1, 4 and 9 get the weights 0.02, 0.03 and 0.04.
    const double w = (std::sqrt(static_cast<double>(i + 1)) + 1.0) / 100.0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        at(M, a, b) += w * result.centred[i][static_cast<std::size_t>(a)] *
                       result.centred[i][static_cast<std::size_t>(b)];
  }
  std::array<double, 3> eigenvalues{};
  std::array<double, 9> work{};
  int info = 0;
  // SSYEV overwrites M with the eigenvectors and sorts the moments in ascending order, which lets
  // fit_axes pair column k of one geometry with column k of the other.
  SSYEV('V', 'U', 3, M.data(), 3, eigenvalues.data(), work.data(), 9, info);
  if (info != 0) {
    GIVEUP();
    out().format("(A,I5,A,I5)", " error diagonalizing pseudo-moment matrix", which, " info = ", info);
    SPLAT();
  }
  return result;
}

/// UNROTMOL with the axes it came from, so that ALIGNMOL can reverse one of them.
struct AxisFit {
  Unrotation fit;
  Rotation V1{};
  Rotation V2{};
  std::vector<Point> Y1;
  std::vector<Point> Y2;
};

// The divisor is the number of all atoms, included or not, plus one. Three included atoms, each
// 0.01 off, give sqrt(0.0003) / 4 = 0.0043, which fails the 0.001 limit of fit_axes.
double deviation(const AxisFit& f, const FitAtoms& atoms, const Rotation& R) {
  double sum = 0.0;
  for (std::size_t i = 0; i < f.Y1.size(); ++i) {
    if (atoms.included[i] == 0) continue;
    const Point d = minus(row_times(f.Y2[i], R), f.Y1[i]);
    sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  }
  return std::sqrt(sum) / (static_cast<double>(f.Y1.size()) + 1.0);
}

AxisFit fit_axes(std::span<const Point> X1, std::span<const Point> X2, const FitAtoms& atoms) {
  AxisFit f;
  MomentAxes m1 = moment_axes(X1, atoms, 1);
  MomentAxes m2 = moment_axes(X2, atoms, 2);
  f.V1 = m1.axes;
  f.V2 = m2.axes;
  f.Y1 = std::move(m1.centred);
  f.Y2 = std::move(m2.centred);
  // An eigenvector is fixed only up to its sign, so each axis of X2 is compared with its partner
  // through the projections of the atoms. Projections 1, -1 against -1, 1 give apart = 8 and
  // together = 0, and the axis is reversed. A tie, as when all projections on the normal of a flat
  // molecule are 0, leaves the sign as it came.
  for (int a = 0; a < 3; ++a) {
    double apart = 0.0, together = 0.0;
    for (std::size_t i = 0; i < f.Y1.size(); ++i) {
      if (atoms.included[i] == 0) continue;
      double p1 = 0.0, p2 = 0.0;
      for (int b = 0; b < 3; ++b) {
        p1 += f.Y1[i][static_cast<std::size_t>(b)] * at(f.V1, b, a);
        p2 += f.Y2[i][static_cast<std::size_t>(b)] * at(f.V2, b, a);
      }
      apart += (p2 - p1) * (p2 - p1);
      together += (p2 + p1) * (p2 + p1);
    }
    if (apart > together)
      for (int b = 0; b < 3; ++b) at(f.V2, b, a) = -at(f.V2, b, a);
  }
  // Multiplying a row of Y2 by V2 gives its coordinates along the axes, and V1^T carries these
  // into the frame of X1. The signs are matched axis by axis, so R can come out as a reflection.
  f.fit.R = product(f.V2, transposed(f.V1));
  f.fit.dev = deviation(f, atoms, f.fit.R);
  f.fit.ok = f.fit.dev < dev_limit;
  return f;
}

}  // namespace

FitAtoms fit_atoms(const JobState& job) {
  FitAtoms atoms;
  const int n = job.sizes.natoms;
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = to_size(i);
    atoms.masses.push_back(job.geometry_extras.atom_masses(a));
    atoms.real_atom.push_back(job.atom_table.table(a, 4));
    // An atom whose first four table entries are all 0 takes no part in the moments or the
    // deviation, but keeps its place so that the lists stay parallel to the geometry.
    const bool any = job.atom_table.table(a, 1) != 0 || job.atom_table.table(a, 2) != 0 ||
                     job.atom_table.table(a, 3) != 0 || job.atom_table.table(a, 4) != 0;
    atoms.included.push_back(any ? 1 : 0);
  }
  return atoms;
}

Rotation transposed(const Rotation& R) {
  Rotation T{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) at(T, i, j) = at(R, j, i);
  return T;
}

Rotation product(const Rotation& R, const Rotation& S) {
  Rotation P{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) at(P, i, j) += at(R, i, k) * at(S, k, j);
  return P;
}

double determinant(const Rotation& R) {
  return at(R, 0, 0) * (at(R, 1, 1) * at(R, 2, 2) - at(R, 1, 2) * at(R, 2, 1)) -
         at(R, 0, 1) * (at(R, 1, 0) * at(R, 2, 2) - at(R, 1, 2) * at(R, 2, 0)) +
         at(R, 0, 2) * (at(R, 1, 0) * at(R, 2, 1) - at(R, 1, 1) * at(R, 2, 0));
}

Unrotation UNROTMOL(std::span<const Point> X1, std::span<const Point> X2, const FitAtoms& atoms,
                    int print_level) {
  if (X1.size() < 2) return Unrotation{identity_rotation, true, 0.0};
  const AxisFit f = fit_axes(X1, X2, atoms);
  if (print_level > 4) {
    out().list("...unrotmol:");
    print_rows(out(), "(3F12.7)", f.fit.R);
  }
  return f.fit;
}

// Acting on a column vector, this turns by angles[0] about z, then angles[1] about y, then
// angles[2] about z. INVEUL and DEULROT rely on this order.
Rotation EULROT(const EulerAngles& angles) {
  return product(rz(angles[2]), product(ry(angles[1]), rz(angles[0])));
}

std::array<Rotation, 3> DEULROT(const EulerAngles& angles) {
  const Rotation za = rz(angles[0]), yb = ry(angles[1]), zg = rz(angles[2]);
  return {product(zg, product(yb, drz(angles[0]))), product(zg, product(dry(angles[1]), za)),
          product(drz(angles[2]), product(yb, za))};
}

EulerAngles INVEUL(const Rotation& R) {
  const double r13 = at(R, 0, 2), r23 = at(R, 1, 2), r31 = at(R, 2, 0), r32 = at(R, 2, 1);
  // The third column is (cos gamma sin beta, sin gamma sin beta, cos beta) and the third row (-sin
  // beta cos alpha, sin beta sin alpha, cos beta). The four squares add up to 2 sin^2 beta, so s
  // is |sin beta| and beta falls in 0..pi.
  const double s = std::sqrt(0.5 * (r13 * r13 + r23 * r23 + r31 * r31 + r32 * r32));
  const double beta = std::atan2(s, at(R, 2, 2));
  if (std::abs(beta) <= degenerate_beta) {
    const double r11 = at(R, 0, 0), r21 = at(R, 1, 0), r12 = at(R, 0, 1), r22 = at(R, 1, 1);
    // At beta = 0 the matrix is a turn about z by alpha + gamma, so only the sum is defined and
    // all of it goes into alpha. With r11 = r22 and r21 = -r12 the two arguments are the sine and
    // cosine of that sum.
    return {std::atan2(0.5 * (r11 + r21 - r12 - r22), 0.5 * (r11 + r21 + r12 + r22)), 0.0, 0.0};
  }
  // At beta = pi the matrix is Ry(pi) Rz(alpha - gamma), and s vanishes with it.
  if (std::numbers::pi - beta <= degenerate_beta)
    return {std::atan2(at(R, 1, 0), at(R, 1, 1)), std::numbers::pi, 0.0};
  return {std::atan2(r32 / s, -r31 / s), beta, std::atan2(r23 / s, r13 / s)};
}

Rotation AXISROT(int axis, double phi) {
  Rotation R = identity_rotation;
  const double c = std::cos(phi), s = std::sin(phi);
  auto set = [&](int i, int j) {  // the plane of axes i and j
    at(R, i, i) = c;
    at(R, i, j) = -s;
    at(R, j, i) = s;
    at(R, j, j) = c;
  };
  switch (axis) {
    case 1:
      set(1, 2);
      break;
    // The cyclic pair (z, x), not (x, z), gives a positive phi the same sense as about the other
    // two axes.
    case 2:
      set(2, 0);
      break;
    case 3:
      set(0, 1);
      break;
    default:
      fatal(" Bad axis in axisrot:", axis);
  }
  return R;
}

void ROTXYZ(std::span<Point> X, const Rotation& R, const Point& c) {
  for (Point& x : X) x = times(R, minus(x, c));
}

// Returns coordinate ix of (x - c) R + c + t, c being the centre, with its derivatives by the
// three angles and three shifts. R and its derivatives are rebuilt only at ix = 1, and the turned
// atom only when the atom changes. A sweep must therefore begin at ix = 1 whenever the parameters
// differ; otherwise it would use the matrices of the old angles.
double RotationModel::operator()(std::span<const double> x, std::span<const double> a, int ix,
                                 std::span<double> derivatives) {
  const int points = static_cast<int>(x.size());
  if (ix < 1 || ix > points) {
    GIVEUP();
    out().format("(A)", " index out of bounds in rotfunc");
    out().format("(A,I5,A,I5)", " ix = ", ix, ",  nat3 = ", points);
    SPLAT();
  }
  const int atom = (ix - 1) / 3 + 1;
  const int c = ix - 3 * (atom - 1) - 1;
  const EulerAngles angles{a[0], a[1], a[2]};
  if (ix == 1) {
    R_ = EULROT(angles);
    dR_ = DEULROT(angles);
    // Atom numbers start at 1, so 0 forces the next test to recompute even if the last sweep ended
    // on this same atom, as it does for a single atom.
    atom_ = 0;
  }
  if (atom != atom_) {
    const std::size_t first = 3 * static_cast<std::size_t>(atom - 1);
    const Point d = minus({x[first], x[first + 1], x[first + 2]}, centre_);
    turned_[0] = row_times(d, R_);
    for (std::size_t k = 0; k < 3; ++k) turned_[0][k] += centre_[k] + a[3 + k];
    for (std::size_t p = 0; p < 3; ++p) turned_[p + 1] = row_times(d, dR_[p]);
    atom_ = atom;
  }
  const std::size_t cc = static_cast<std::size_t>(c);
  for (std::size_t p = 0; p < 3; ++p) derivatives[p] = turned_[p + 1][cc];
  for (std::size_t e = 0; e < 3; ++e) derivatives[3 + e] = e == cc ? 1.0 : 0.0;
  return turned_[0][cc];
}

// Gauss-Jordan elimination with full pivoting: A is replaced by its inverse and each column of B
// by its solution, so A = 4 and B = 8 become 0.25 and 2. MRQMIN uses both, the step from B and the
// covariance from A.
void GAUSSJ(MatrixView A, MatrixView B) {
  const std::size_t n = A.rows();
  if (n > max_gaussj || n > A.leading_dimension()) {
    GIVEUP();
    out().format("(A)", " problem too big for gaussj");
    out().format("(A,2I4)", " n > nmax :", static_cast<int>(n), max_gaussj);
    SPLAT();
  }
  const std::size_t m = B.columns();
  std::vector<int> pivots(n, 0);
  std::vector<std::size_t> row_of(n), column_of(n);
  for (std::size_t step = 0; step < n; ++step) {
    double largest = 0.0;
    std::size_t pr = 0, pc = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (pivots[j] == 1) continue;
      for (std::size_t k = 0; k < n; ++k) {
        if (pivots[k] == 0) {
          // With >= a remainder of zeros still yields a pivot position, and the zero test after
          // the swap then ends the run.
          if (std::abs(A(j, k)) >= largest) {
            largest = std::abs(A(j, k));
            pr = j;
            pc = k;
          }
        } else if (pivots[k] > 1) {
          fatal("singular matrix passed to gaussj");
        }
      }
    }
    ++pivots[pc];
    // The row swap puts the pivot on the diagonal. It leaves the columns of the inverse permuted,
    // which the last loop puts right from row_of and column_of.
    if (pr != pc) {
      for (std::size_t l = 0; l < n; ++l) std::swap(A(pr, l), A(pc, l));
      for (std::size_t l = 0; l < m; ++l) std::swap(B(pr, l), B(pc, l));
    }
    row_of[step] = pr;
    column_of[step] = pc;
    if (A(pc, pc) == 0.0) fatal("singular matrix passed to gaussj");
    const double inverse = 1.0 / A(pc, pc);
    // The 1 stands for the matching column of the identity matrix, so scaling and elimination
    // build the inverse in the space of A.
    A(pc, pc) = 1.0;
    for (std::size_t l = 0; l < n; ++l) A(pc, l) *= inverse;
    for (std::size_t l = 0; l < m; ++l) B(pc, l) *= inverse;
    for (std::size_t row = 0; row < n; ++row) {
      if (row == pc) continue;
      const double f = A(row, pc);
      A(row, pc) = 0.0;
      for (std::size_t l = 0; l < n; ++l) A(row, l) -= A(pc, l) * f;
      for (std::size_t l = 0; l < m; ++l) B(row, l) -= B(pc, l) * f;
    }
  }
  // The swaps are undone in reverse order, since a column may have been moved more than once.
  for (std::size_t l = n; l-- > 0;) {
    if (row_of[l] == column_of[l]) continue;
    for (std::size_t k = 0; k < n; ++k) std::swap(A(k, row_of[l]), A(k, column_of[l]));
  }
}

// Spreads the nf x nf covariance, held in the order of lista, over the na x na matrix in parameter
// order, with zeros for the parameters held fixed. For lista = 4, 5, 6 the element (1, 2) goes to
// (5, 4) and then, by symmetry, to (4, 5).
void COVSRT(MatrixView K, std::span<const int> lista, int nf) {
  const int na = static_cast<int>(K.columns());
  auto k = [&](int i, int j) -> double& {
    return K(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1));
  };
  auto list = [&](int j) { return lista[static_cast<std::size_t>(j - 1)]; };
  for (int j = 1; j < na; ++j)
    for (int i = j + 1; i <= na; ++i) k(i, j) = 0.0;
  // Values are read from the upper triangle and written to the lower one, so none is overwritten
  // before its use.
  for (int i = 1; i < nf; ++i)
    for (int j = i + 1; j <= nf; ++j) {
      if (list(j) > list(i))
        k(list(j), list(i)) = k(i, j);
      else
        k(list(i), list(j)) = k(i, j);
    }
  const double kept = k(1, 1);
  for (int j = 1; j <= na; ++j) {
    // Row 1 holds the old diagonal while the new one is filled in; the final mirroring overwrites
    // the rest of that row.
    k(1, j) = k(j, j);
    k(j, j) = 0.0;
  }
  if (nf >= 1) k(list(1), list(1)) = kept;
  for (int j = 2; j <= nf; ++j) k(list(j), list(j)) = k(1, j);
  for (int j = 2; j <= na; ++j)
    for (int i = 1; i < j; ++i) k(i, j) = k(j, i);
}

// Sums w f_j f_k into alpha and w (y - f) f_j into beta, f_j being the derivative by parameter j
// and w = 1 / sigma^2, and returns chi-square, the sum of w (y - f)^2. A residual of 0.2 with
// sigma 0.5 has w = 4 and adds 0.16. alpha and beta follow the order of lista, the derivatives
// that of the parameters; `fitted` translates between them.
double MRQCOF(const FitData& data, std::span<const double> a, std::span<const int> lista, int nf,
              std::span<double> alpha, std::span<double> beta, int ld, const FitModel& model,
              int print_level) {
  const bool trace = print_level >= 5;
  const auto fitted = [&](int j) { return static_cast<std::size_t>(lista[static_cast<std::size_t>(j)] - 1); };
  auto curvature = [&](int j, int k) -> double& {
    return alpha[static_cast<std::size_t>(j) + static_cast<std::size_t>(ld) * static_cast<std::size_t>(k)];
  };
  for (int j = 0; j < nf; ++j) {
    beta[static_cast<std::size_t>(j)] = 0.0;
    for (int k = 0; k <= j; ++k) curvature(j, k) = 0.0;
  }
  if (trace) {
    for (Unit* u : {&console(), &out()}) {
      u->list(" mrqcof");
      u->format("(A,6F12.6)", "parameters:", a);
      std::vector<double> active;
      active.reserve(static_cast<std::size_t>(nf));
      for (int j = 0; j < nf; ++j) active.push_back(a[fitted(j)]);
      u->format("(A,6F12.6)", "parameters (active):", active);
    }
  }
  std::vector<double> derivatives(a.size());
  double chisq = 0.0;
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    const double value = model(data.x, a, static_cast<int>(i + 1), derivatives);
    const double weight = 1.0 / (data.sigma[i] * data.sigma[i]);
    const double dy = data.y[i] - value;
    if (trace) {
      console().format("(A,I3,3(A,F13.9),A,F10.3)", "**** ix:", static_cast<int>(i + 1), "  yi: ", data.y[i],
                       " ycalc:", value, "  err:", value - data.y[i], "  sig:", data.sigma[i]);
      console().format("(10(F12.6))", derivatives);
    }
    for (int j = 0; j < nf; ++j) {
      const double u = derivatives[fitted(j)] * weight;
      for (int k = 0; k <= j; ++k) curvature(j, k) += u * derivatives[fitted(k)];
      beta[static_cast<std::size_t>(j)] += dy * u;
    }
    chisq += dy * dy * weight;
  }
  for (int j = 1; j < nf; ++j)
    for (int k = 0; k < j; ++k) curvature(k, j) = curvature(j, k);
  if (trace) out().format("(A,F19.12,A,F19.12)", " chisq: ", chisq);
  return chisq;
}

namespace {

// The first step of a run: completes `lista` with the parameters it does not name (a bad list ends
// the run) and sets up the state at alamda = 0.01.
void start_marquardt(std::span<int> lista, int nf, int na, MarquardtState& state) {
  std::vector<int> seen(to_size(na), 0);
  bool proper = true;
  for (int j = 0; j < nf; ++j) {
    const int p = lista[to_size(j)];
    if (p < 1 || p > na || ++seen[to_size(p - 1)] > 1) proper = false;
  }
  int filled = nf;
  // nf distinct numbers in 1..na leave exactly na - nf to add, so a list 4, 5, 6 out of six is
  // completed with 1, 2, 3. A bad list skips the loop, since a duplicate could carry `filled` past
  // the end.
  for (int p = 1; p <= na && proper; ++p)
    if (seen[to_size(p - 1)] == 0) lista[to_size(filled++)] = p;
  if (!proper || filled != na) {
    GIVEUP();
    out().list("mrqmin found improper permutation in lista");
    out().format("(15I4)", std::vector<int>(lista.begin(), lista.end()));
    SPLAT();
  }
  const std::size_t square = to_size(na) * to_size(na);
  state.alamda = first_alamda;
  state.covariance.assign(square, 0.0);
  state.alpha.assign(square, 0.0);
  state.beta.assign(to_size(na), 0.0);
  state.step.assign(to_size(na), 0.0);
}

// The damped system alpha (1 + alamda on the diagonal) and beta of a step, on the console.
void print_damped_system(const MarquardtState& state, int nf, int na) {
  const auto index = [na](int j, int k) { return to_size(j) + to_size(na) * to_size(k); };
  console().write_line("");
  console().write_line("ALPHA*(1+alamda)");
  for (int j = 0; j < nf; ++j) {
    std::vector<double> row;
    row.reserve(to_size(nf));
    for (int k = 0; k < nf; ++k) row.push_back(state.covariance[index(j, k)]);
    console().format("(10(F12.6,2X))", row);
  }
  console().write_line("");
  console().write_line("BETA");
  console().format("(10(F12.6,2X))", std::vector<double>(state.beta.begin(), state.beta.begin() + nf));
}

}  // namespace

// Makes one Levenberg-Marquardt step and returns the chi-square of the parameters it leaves in a.
// A negative alamda first sets up a new run, a positive one damps the step, and exactly 0 leaves a
// unchanged and delivers the covariance in parameter order. Otherwise a changes only when the
// trial step is accepted.
double MRQMIN(const FitData& data, std::span<double> a, std::span<int> lista, int nf, MarquardtState& state,
              const FitModel& model, int print_level) {
  const int na = static_cast<int>(a.size());
  const auto index = [na](int j, int k) { return to_size(j) + to_size(na) * to_size(k); };
  if (state.alamda < 0.0) {
    start_marquardt(lista, nf, na, state);
    state.previous_chisq = MRQCOF(data, a, lista, nf, state.alpha, state.beta, na, model, print_level);
    state.trial.assign(a.begin(), a.end());
  }

  // The step solves (alpha + alamda diag alpha) da = beta; the covariance slot holds the system.
  for (int j = 0; j < nf; ++j) {
    for (int k = 0; k < nf; ++k) state.covariance[index(j, k)] = state.alpha[index(j, k)];
    // A large alamda shortens the step and turns it toward the downhill gradient; a small one
    // approaches the full Gauss-Newton step.
    state.covariance[index(j, j)] = state.alpha[index(j, j)] * (1.0 + state.alamda);
    state.step[to_size(j)] = state.beta[to_size(j)];
  }
  if (print_level >= 5) print_damped_system(state, nf, na);
  const auto fitted = to_size(nf);
  GAUSSJ(MatrixView(state.covariance.data(), fitted, fitted, to_size(na)),
         MatrixView(state.step.data(), fitted, 1, std::max<std::size_t>(fitted, 1)));
  // Without damping the system was alpha itself, so the covariance slot now holds its inverse.
  if (state.alamda == 0.0) {
    COVSRT(MatrixView(state.covariance.data(), to_size(na), to_size(na)), lista, nf);
    return state.previous_chisq;
  }
  if (print_level >= 5) {
    console().write_line("");
    console().write_line("DA");
    console().format("(10(F12.6,2X))", std::vector<double>(state.step.begin(), state.step.begin() + nf));
  }

  // Try a + da: keep it and shrink alamda if chi-square falls, else grow alamda.
  state.trial.assign(a.begin(), a.end());
  for (int j = 0; j < nf; ++j) {
    const auto p = to_size(lista[to_size(j)] - 1);
    state.trial[p] = a[p] + state.step[to_size(j)];
  }
  // The sums at the trial point go into the covariance and step slots, whose contents are no
  // longer needed; alpha and beta must survive in case the step is rejected.
  const double chisq =
      MRQCOF(data, state.trial, lista, nf, state.covariance, state.step, na, model, print_level);
  if (chisq >= state.previous_chisq) {
    // From 0.01 a failed step leads to 0.1. a, alpha and beta are untouched, so the next call
    // solves the same system with more damping and needs no new sums at a.
    state.alamda *= 10.0;
    return state.previous_chisq;
  }
  // From 0.01 an accepted step leads to 0.001, and the sums at the trial point become those of the
  // new a.
  state.alamda *= alamda_down;
  state.previous_chisq = chisq;
  for (int j = 0; j < nf; ++j) {
    for (int k = 0; k < nf; ++k) state.alpha[index(j, k)] = state.covariance[index(j, k)];
    state.beta[to_size(j)] = state.step[to_size(j)];
    const auto p = to_size(lista[to_size(j)] - 1);
    a[p] = state.trial[p];
  }
  return chisq;
}

FitResult BESTROT(std::span<const Point> X1, std::span<const Point> X2, std::span<const double> weights,
                  const Point& centre, EulerAngles& angles, Point& t, FitChoice choice, int print_level) {
  std::vector<double> a{angles[0], angles[1], angles[2], t[0], t[1], t[2]};
  // MRQMIN fits the first nf entries of lista. Angles and translation together give nf = 6; angles
  // alone give 3 with 1, 2, 3 in front, translation alone 3 with 4, 5, 6 in front. The other
  // parameters keep their start values.
  std::vector<int> lista =
      choice.angles ? std::vector<int>{1, 2, 3, 4, 5, 6} : std::vector<int>{4, 5, 6, 1, 2, 3};
  const int nf = 3 * (choice.angles ? 1 : 0) + 3 * (choice.translation ? 1 : 0);

  FitData data;
  for (std::size_t i = 0; i < X1.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      data.x.push_back(X2[i][c]);
      data.y.push_back(X1[i][c]);
      // With sigma = 1 / sqrt(w), chi-square is the weighted sum of squared distances; a weight of
      // 16 gives sigma 0.25. The floor keeps sigma finite at weight 0, where it is 1e5.
      data.sigma.push_back(1.0 / std::sqrt(weights[i] + weight_floor));
    }
  RotationModel rotation(centre);
  const FitModel model = [&rotation](std::span<const double> x, std::span<const double> p, int ix,
                                     std::span<double> derivatives) {
    return rotation(x, p, ix, derivatives);
  };

  const bool trace = print_level >= 2;
  FitResult result;
  if (trace) {
    out().format("(A,I2,A,6I3)", " Neuler: ", nf, "  Indx(): ", lista);
    out().list(" ");
    out().format("(A,I4,A,F15.6)", " Iter: ", 0, "   Chisq: ", 0.0);
    out().format("(A,3F9.5,A,3F9.5)", " Euler: ", std::span<const double>(a.data(), 3),
                 " Trans: ", std::span<const double>(a.data() + 3, 3));
  }
  MarquardtState state;
  double chisq = 0.0;
  int quiet_steps = 0;
  while (result.steps < max_fit_steps) {
    const double previous = chisq;
    chisq = MRQMIN(data, a, lista, nf, state, model, print_level);
    ++result.steps;
    // A rejected step returns the old chi-square and so counts as quiet too. Asking for three in a
    // row gives alamda time to grow before the fit stops; a perfect match with chi-square 0 leaves
    // after three steps.
    if (std::abs(chisq - previous) / (chisq + change_limit) <= change_limit)
      ++quiet_steps;
    else
      quiet_steps = 0;
    if (trace) {
      out().format("(A,I4,A,F15.6)", " Iter: ", result.steps, "   Chisq: ", chisq);
      out().format("(A,3F9.5,A,3F9.5)", " Trans: ", std::span<const double>(a.data() + 3, 3),
                   " Euler: ", std::span<const double>(a.data(), 3));
    }
    if (result.steps >= 2 && quiet_steps >= 3) break;
  }
  angles = {a[0], a[1], a[2]};
  t = {a[3], a[4], a[5]};
  result.chisq = chisq;
  return result;
}

Alignment ALIGNMOL(std::span<const Point> X1, std::span<Point> X2, const FitAtoms& atoms, FitChoice choice,
                   int print_level) {
  Alignment result;
  const std::size_t n = X1.size();
  if (n < 2) return result;
  const bool debug = print_level >= 2;
  if (debug) {
    list_geometry("TARGET MOLECULE", X1);
    list_geometry("XYZ MOLECULE", X2);
    print_rms(X2, X1);
  }
  std::vector<double> weights(n);
  // An atom without a positive mass still takes part in the fit, with weight 1.
  for (std::size_t i = 0; i < n; ++i) weights[i] = atoms.masses[i] > 0.0 ? atoms.masses[i] : 1.0;
  const Point c1 = GETCOM(atoms.masses, atoms.real_atom, X1);
  const Point c2 = GETCOM(atoms.masses, atoms.real_atom, X2);
  result.t = minus(c1, c2);

  AxisFit f = fit_axes(X1, X2, atoms);
  if (determinant(f.fit.R) < 0.0) {
    // A planar molecule leaves the sign of its normal, the axis of smallest moment, open.
    for (int b = 0; b < 3; ++b) at(f.V2, b, 0) = -at(f.V2, b, 0);
    f.fit.R = product(f.V2, transposed(f.V1));
  }
  // R acts on rows but ROTXYZ on columns, hence the transpose. ROTXYZ leaves positions relative to
  // c2, so c2 is added back with the shift, and the result matches what RotationModel computes for
  // the same R and t.
  const auto moved = [&](const Rotation& R, const Point& t) {
    std::vector<Point> Y(X2.begin(), X2.end());
    ROTXYZ(Y, transposed(R), c2);
    for (Point& y : Y)
      for (std::size_t c = 0; c < 3; ++c) y[c] += c2[c] + t[c];
    return Y;
  };
  if (debug) {
    console().write_line("UNROTMOL ROT");
    print_rows(console(), "(10(F15.9,2X))", f.fit.R);
    const std::vector<Point> turned = moved(f.fit.R, result.t);
    list_geometry("UNROTMOL ROTATED TEST MOLECULE", turned);
    print_rms(turned, X1);
  }
  EulerAngles angles = INVEUL(f.fit.R);
  if (debug) out().format("(A,3F15.6)", " UNROTMOL Euler angles : ", angles);
  // X2 must still be the original geometry here, as the fit turns it about c2 from the start;
  // angles and t go in as start values and come out refined. Angles that are not fitted keep the
  // values of the axis comparison.
  const FitResult fit = BESTROT(X1, X2, weights, c2, angles, result.t, choice, print_level);
  result.chisq = fit.chisq;
  if (debug) out().format("(A,3F15.6)", " FINAL Euler angles : ", angles);
  result.R = EULROT(angles);
  if (debug) {
    console().write_line("FINAL ROT");
    print_rows(console(), "(10(F15.9,2X))", result.R);
  }
  const std::vector<Point> final_geometry = moved(result.R, result.t);
  std::copy(final_geometry.begin(), final_geometry.end(), X2.begin());
  if (debug) {
    list_geometry("FINAL ROTATED MOLECULE", X2);
    print_rms(X2, X1);
  }
  return result;
}

}  // namespace torvex
