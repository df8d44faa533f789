#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "molecule/geometry.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The rotation between two geometries of one molecule (same atoms, same order), in closed form
// from the principal axes of two weighted second moments (UNROTMOL), and refined with a
// translation by a weighted least-squares fit of three Euler angles and three shifts
// (Levenberg-Marquardt: ALIGNMOL, BESTROT, MRQMIN, MRQCOF, GAUSSJ, COVSRT).
//
// A geometry is one Point (x, y, z, bohr) per atom. A rotation R is 3 x 3, column-major
// (element (i, j) at i + 3 j); an atom row x maps to x R, a column vector to R^T x.
// Euler angles (alpha, beta, gamma) are z-y-z: R = Rz(gamma) Ry(beta) Rz(alpha), with
// Rz(p) = [[c, -s, 0], [s, c, 0], [0, 0, 1]] and Ry(p) = [[c, 0, s], [0, 1, 0], [-s, 0, c]].

using Rotation = std::array<double, 9>;
using EulerAngles = std::array<double, 3>;

inline constexpr Rotation identity_rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};

/// What the fit takes of the atoms: the masses (centres of mass, weights), the real-atom flag (the
/// atoms of the centres) and the atoms that enter the moments and deviations (any of the atom
/// flags 1 to 4 set).
struct FitAtoms {
  std::vector<double> masses;
  std::vector<std::int32_t> real_atom;
  std::vector<std::int32_t> included;
};
FitAtoms fit_atoms(const JobState& job);

struct Unrotation {
  Rotation R = identity_rotation;  // rows of X2 - c2, times R, approximate rows of X1 - c1
  bool ok = false;                 // dev < 0.001
  double dev = 0;                  // sqrt(sum |(X2 - c2) R - (X1 - c1)|^2) / (n + 1)
};

/// The rotation from the principal axes of M(a, b) = sum_i w_i Y(i, a) Y(i, b) of both centred
/// geometries, with the index weight w_i = (sqrt(i) + 1) / 100 so that the axes are defined even
/// where the inertia would be symmetric; each axis of X2 takes the sign that brings the projections
/// closer. R = V2 V1^T; a planar molecule can give det R = -1. One atom gives the identity, ok.
/// At print level above 4 (`print_level`, print level 70) R is printed.
Unrotation UNROTMOL(std::span<const Point> X1, std::span<const Point> X2, const FitAtoms& atoms,
                    int print_level);

/// Which parameters the fit moves.
struct FitChoice {
  bool angles = true;
  bool translation = true;
};

struct Alignment {
  Rotation R = identity_rotation;
  Point t{};  // fitted shift: x -> R^T (x - c2) + c2 + t
  double chisq = 0;
};

/// Fits X2 onto X1 (mass weights, 1 where a mass is not positive) starting from UNROTMOL, with
/// det R = -1 turned into a proper rotation by reversing the axis of smallest moment, and moves
/// X2 by the fit: x := R^T (x - c2) + c2 + t, c2 the centre of X2. At print level 2 and above the
/// geometries and fits are listed. Fewer than two atoms: the identity, X2 unchanged.
Alignment ALIGNMOL(std::span<const Point> X1, std::span<Point> X2, const FitAtoms& atoms, FitChoice choice,
                   int print_level);

/// The least-squares fit of the model y = R^T(angles) (x - c2) + c2 + t to X1, with sigma = 1 /
/// sqrt(w + 1e-10) per atom. Stops when chi-square changes by a relative 1e-10 or less three
/// steps running, and after at most `max_fit_steps` steps. angles and t are updated.
inline constexpr int max_fit_steps = 500;
struct FitResult {
  double chisq = 0;
  int steps = 0;
};
FitResult BESTROT(std::span<const Point> X1, std::span<const Point> X2, std::span<const double> weights,
                  const Point& centre, EulerAngles& angles, Point& t, FitChoice choice, int print_level);

/// The data points of a fit: point 3 (i - 1) + c is coordinate c of atom i.
struct FitData {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> sigma;
};

/// The model of a fit: returns its value at data point ix (1-based) and fills its derivatives by
/// the parameters.
using FitModel = std::function<double(std::span<const double> x, std::span<const double> a, int ix,
                                      std::span<double> derivatives)>;

/// The rotation model over the data points: R and its derivatives are formed at ix = 1, the
/// turned atom once per atom. A point outside 1..3n ends the run.
class RotationModel {
 public:
  explicit RotationModel(const Point& centre) : centre_(centre) {}
  /// ROTFUNC: value v(c) and (v_alpha, v_beta, v_gamma, e_c) of v = R^T (x_i - c2) + c2 + t.
  double operator()(std::span<const double> x, std::span<const double> a, int ix,
                    std::span<double> derivatives);

 private:
  Point centre_;
  Rotation R_{};
  std::array<Rotation, 3> dR_{};
  int atom_ = 0;
  std::array<Point, 4> turned_{};  // v, v_alpha, v_beta, v_gamma of the remembered atom
};

/// The state one Levenberg-Marquardt run keeps between its steps.
struct MarquardtState {
  std::vector<double> covariance;  // na x na, column-major
  std::vector<double> alpha;       // curvature, na x na
  std::vector<double> beta;        // gradient
  std::vector<double> trial;
  std::vector<double> step;
  double previous_chisq = 0;
  double alamda = -1;
};

/// One step. alamda < 0 first completes `lista` (the first nf entries name the fitted parameters,
/// 1-based; a repeat or a bad list ends the run) and starts with alamda = 0.01; alamda = 0 only
/// forms the covariance. A step that lowers chi-square is taken and alamda shrinks tenfold; one
/// that does not is undone and alamda grows tenfold. Returns chi-square at the parameters kept.
double MRQMIN(const FitData& data, std::span<double> a, std::span<int> lista, int nf, MarquardtState& state,
              const FitModel& model, int print_level);

/// Curvature alpha (nf x nf, leading dimension na), gradient beta and chi-square at a.
double MRQCOF(const FitData& data, std::span<const double> a, std::span<const int> lista, int nf,
              std::span<double> alpha, std::span<double> beta, int ld, const FitModel& model,
              int print_level);

/// Gauss-Jordan elimination with full pivoting: A (n x n) := A^-1 and B (n x m) := A^-1 B.
/// n above 1200 or a singular matrix ends the run.
void GAUSSJ(MatrixView A, MatrixView B);

/// Spreads the nf x nf covariance of the fitted parameters over all na (zeros for the others).
void COVSRT(MatrixView K, std::span<const int> lista, int nf);

/// R(alpha, beta, gamma), its three derivatives, and the angles back (beta in [0, pi]; at beta 0 or
/// pi the rotation fixes only alpha + gamma or alpha - gamma, and gamma is returned as 0).
Rotation EULROT(const EulerAngles& angles);
std::array<Rotation, 3> DEULROT(const EulerAngles& angles);
EulerAngles INVEUL(const Rotation& R);

/// The rotation by phi about axis 1 (x), 2 (y) or 3 (z); another axis ends the run.
Rotation AXISROT(int axis, double phi);

/// Each atom x := R (x - c).
void ROTXYZ(std::span<Point> X, const Rotation& R, const Point& c);

/// R^T, R S and det R.
Rotation transposed(const Rotation& R);
Rotation product(const Rotation& R, const Rotation& S);
double determinant(const Rotation& R);

}  // namespace torvex
