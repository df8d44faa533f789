/*
 * Solves the restricted self-consistent-field equations in an orthonormal basis X that is built
 * from the overlap matrix. The first half makes X: shells are reduced to their harmonic
 * combinations, then near-dependent directions are dropped. The second half diagonalises F' = X^T
 * F X, fills the lowest orbitals to get a density, asks for the two-electron part of that density
 * and repeats until F' and the density commute. Matrices are dense and column-major, with n rows
 * for the basis functions and m columns for X, where m may be smaller than n.
 */
#include "standin/hartree_fock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "numerics/blas.hpp"
#include "standin/cartesian_tables.hpp"
#include "state/fixed_table.hpp"

namespace torvex::standin {
namespace {

// C = op(A) op(B) for dense column-major matrices; A is r x k after op, B is k x c.
std::vector<double> multiply(std::span<const double> A, bool ta, std::span<const double> B, bool tb, int r,
                             int k, int c, int lda, int ldb) {
  // The dimensions r, k and c are those after op, while lda and ldb are the row counts of A and B
  // as stored. An empty product returns here as zeros, so a count of zero occupied orbitals gives
  // a zero density.
  std::vector<double> C(to_size(r * c), 0.0);
  if (r == 0 || c == 0 || k == 0) return C;
  SGEMM(ta ? 't' : 'n', tb ? 't' : 'n', r, c, k, 1.0, A.data(), lda, B.data(), ldb, 0.0, C.data(), r);
  return C;
}

}  // namespace

// Replaces A by its eigenvectors, one per column, and returns the eigenvalues in ascending order.
// The density code relies on that order to find the lowest orbitals. Just the lower triangle of A
// is read.
std::vector<double> symmetric_eigen(std::vector<double>& A, int n) {
  std::vector<double> w(to_size(n));
  if (n == 0) return w;
  int lwork = -1, info = 0;
  double query = 0;
  // With lwork = -1 the solver computes nothing and reports its preferred workspace size in query;
  // the second call does the work.
  SSYEV('V', 'L', n, A.data(), n, w.data(), &query, lwork, info);
  lwork = static_cast<int>(query);
  std::vector<double> work(to_size(lwork));
  SSYEV('V', 'L', n, A.data(), n, w.data(), work.data(), lwork, info);
  if (info != 0) throw std::runtime_error("the eigen-solver failed");
  return w;
}

// Scales each kept eigenvector of S by 1/sqrt(s), so that X^T S X = 1; an eigenvalue of 4 gives
// the factor 0.5. The threshold must not be negative, since this test also keeps zero and negative
// eigenvalues from the square root and the division.
std::vector<double> canonical_orthogonaliser(std::span<const double> S, int nbf, double threshold,
                                             int& columns) {
  std::vector<double> U(S.begin(), S.end());
  std::vector<double> s = symmetric_eigen(U, nbf);
  std::vector<double> X;
  columns = 0;
  for (int k = 0; k < nbf; ++k) {
    if (s[to_size(k)] <= threshold) continue;
    double f = 1 / std::sqrt(s[to_size(k)]);
    for (int i = 0; i < nbf; ++i) X.push_back(U[to_size(i + k * nbf)] * f);
    ++columns;
  }
  return X;
}

// Builds Z, with nbf rows and one column per kept combination, each column nonzero only in the
// rows of its own shell. An f shell (l = 3) has 10 Cartesian components and keeps 7 columns.
std::vector<double> harmonic_reduction(const GaussianBasis& basis, int d_components, int& columns) {
  const int n = basis.nbf;
  std::vector<std::vector<double>> kept;
  for (const GaussianShell& shell : basis.shells) {
    int count = (shell.l + 1) * (shell.l + 2) / 2;
    // d_components matters to d shells alone: 6 keeps all the Cartesian components, another value
    // keeps 5 harmonics. Shells above d are reduced in either case.
    bool cartesian = shell.l <= 1 || (shell.l == 2 && d_components == 6);
    HarmonicPair pair = cartesian ? HarmonicPair{} : harmonic_matrices(shell.l);
    int keep = cartesian ? count : 2 * shell.l + 1;
    for (int k = 0; k < keep; ++k) {
      std::vector<double> column(to_size(n), 0.0);
      for (int i = 0; i < count; ++i)
        column[to_size(shell.first_function + i)] =
            cartesian ? (i == k ? 1.0 : 0.0) : pair.aosh[to_size(i + k * count)];
      kept.push_back(std::move(column));
    }
  }
  columns = static_cast<int>(kept.size());
  std::vector<double> Z;
  for (const auto& c : kept) Z.insert(Z.end(), c.begin(), c.end());
  return Z;
}

// Orthogonalises within the harmonic space, on Z^T S Z, then carries the result back as X = Z Xr.
// The threshold therefore acts on the eigenvalues of the reduced overlap, and columns can be less
// than the number of harmonics.
std::vector<double> orthogonal_basis(const GaussianBasis& basis, std::span<const double> S, int d_components,
                                     double threshold, int& columns) {
  const int n = basis.nbf;
  int reduced = 0;
  std::vector<double> Z = harmonic_reduction(basis, d_components, reduced);
  auto SZ = multiply(S, false, Z, false, n, n, reduced, n, n);
  auto ZSZ = multiply(Z, true, SZ, false, reduced, n, reduced, n, n);
  std::vector<double> Xr = canonical_orthogonaliser(ZSZ, reduced, threshold, columns);
  return multiply(Z, false, Xr, false, n, reduced, columns, n, reduced);
}

namespace {

// F' = X^T F X (m x m).
std::vector<double> to_orthogonal(const ScfInput& in, std::span<const double> F) {
  const int n = in.nbf, m = in.columns;
  auto FX = multiply(F, false, in.X, false, n, n, m, n, n);
  return multiply(in.X, true, FX, false, m, n, m, n, n);
}

// The density of the orbitals of F', in the orthogonal basis (D' = 2 C'_occ C'_occ^T) and in the
// functions (P = X D' X^T).
struct Densities {
  std::vector<double> P;
  std::vector<double> Dp;
};

// Diagonalises F' and keeps its orbitals (C = X C') and energies in the result; the density fills
// them by their energies, two electrons in each of the lowest `occupied` and one in each of the next
// `singly_occupied`.
Densities diagonalise(const ScfInput& in, std::vector<double> Fp, ScfResult& result) {
  const int n = in.nbf, m = in.columns;
  // From here Fp holds the eigenvectors C', lowest energy first, and no longer the operator.
  std::vector<double> e = symmetric_eigen(Fp, m);
  Densities d;
  d.Dp = multiply(Fp, false, Fp, true, m, in.occupied, m, m, m);
  for (double& x : d.Dp) x *= 2;
  if (in.singly_occupied > 0) {
    // The singly occupied orbitals start after occupied columns of m elements: with m = 10 and 4
    // doubly occupied orbitals, at element 40.
    const auto open = std::span<const double>(Fp).subspan(to_size(in.occupied) * to_size(m));
    const auto Do = multiply(open, false, open, true, m, in.singly_occupied, m, m, m);
    for (std::size_t x = 0; x < Do.size(); ++x) d.Dp[x] += Do[x];
  }
  auto XD = multiply(in.X, false, d.Dp, false, n, m, m, n, m);
  d.P = multiply(XD, false, in.X, true, n, m, n, n, n);
  result.orbital_energies = e;
  result.orbitals = multiply(in.X, false, Fp, false, n, m, m, n, m);
  return d;
}

// E = 1/2 sum P (H + F) + the nuclear repulsion.
double energy_of(const ScfInput& in, std::span<const double> P, std::span<const double> F) {
  // With F = H + G the sum is P·H plus half of P·G, so the repulsion between electrons is not
  // counted twice.
  double e = 0;
  for (std::size_t x = 0; x < to_size(in.nbf) * to_size(in.nbf); ++x) e += 0.5 * P[x] * (in.H[x] + F[x]);
  return e + in.nuclear_repulsion;
}

// The commutator F'D' - D'F' (m x m) and its largest element.
std::vector<double> commutator(std::span<const double> Fp, std::span<const double> Dp, int m,
                               double& largest) {
  auto FD = multiply(Fp, false, Dp, false, m, m, m, m, m);
  std::vector<double> error(to_size(m) * to_size(m));
  largest = 0;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      // F' and D' are symmetric, so D'F' is the transpose of F'D' and needs no second product.
      error[to_size(i + j * m)] = FD[to_size(i + j * m)] - FD[to_size(j + i * m)];
      largest = std::max(largest, std::abs(error[to_size(i + j * m)]));
    }
  return error;
}

// DIIS over the last 8 F' and their commutators.
class Diis {
 public:
  void add(std::vector<double> Fp, std::vector<double> error) {
    focks_.push_back(std::move(Fp));
    errors_.push_back(std::move(error));
    // Both queues drop their oldest entry together, because extrapolate pairs them by index.
    if (focks_.size() > 8) {
      focks_.pop_front();
      errors_.pop_front();
    }
  }

  // The combination of the stored F' whose combined error is least, the weights summing to 1; the
  // latest F' when the equations are singular.
  std::vector<double> extrapolate() const {
    // Needs at least one earlier add, since it reads the last entry of each queue.
    const int k = static_cast<int>(focks_.size());
    const std::size_t size = errors_.back().size();
    std::vector<double> B(to_size(k + 1) * to_size(k + 1), 0.0), rhs(to_size(k + 1), 0.0);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) {
        double s = 0;
        for (std::size_t x = 0; x < size; ++x) s += errors_[to_size(i)][x] * errors_[to_size(j)][x];
        B[to_size(i + j * (k + 1))] = s;
      }
    // The border of -1 and the last right-hand side of -1 force the weights to sum to 1. For two
    // uncoupled errors with squared norms 4 and 1 the weights are 0.2 and 0.8; a single stored F'
    // gets weight 1 and comes back unchanged.
    for (int i = 0; i < k; ++i) B[to_size(i + k * (k + 1))] = B[to_size(k + i * (k + 1))] = -1;
    rhs[to_size(k)] = -1;
    std::vector<int> pivots(to_size(k + 1));
    const int order = k + 1;
    int info = 0;
    // The solution overwrites rhs; its last element is the multiplier of the constraint and is not
    // used as a weight.
    SGESV(order, 1, B.data(), order, pivots.data(), rhs.data(), order, info);
    if (info != 0) return focks_.back();
    std::vector<double> mixed(focks_.back().size(), 0.0);
    for (int i = 0; i < k; ++i)
      for (std::size_t x = 0; x < mixed.size(); ++x) mixed[x] += rhs[to_size(i)] * focks_[to_size(i)][x];
    return mixed;
  }

 private:
  std::deque<std::vector<double>> focks_, errors_;
};

void log_iteration(const ScfInput& in, int it, double energy, double change, double largest) {
  if (!in.log) return;
  char line[120];
  (void)std::snprintf(line, sizeof line, " iteration %3d  energy %20.12f  change %12.4e  commutator %10.3e",
                      it, energy, change, largest);
  in.log(line);
}

/// The iterations of the restricted SCF with G(P) from `two_electron`, from the orbitals of the
/// orthogonal-basis operator `start`.
ScfResult restricted_scf(const ScfInput& in, const TwoElectronPart& two_electron, std::vector<double> start) {
  const int m = in.columns;
  if (in.occupied + in.singly_occupied > m)
    throw std::invalid_argument("more occupied orbitals than the basis holds");
  ScfResult result;
  Densities d = diagonalise(in, std::move(start), result);
  Diis diis;
  double previous = 0;
  for (int it = 1; it <= in.max_iterations; ++it) {
    // two_electron must return an n x n matrix in the layout of H, which is added to it in place.
    std::vector<double> F = two_electron(d.P);
    for (std::size_t x = 0; x < F.size(); ++x) F[x] += in.H[x];
    const double energy = energy_of(in, d.P, F);
    std::vector<double> Fp = to_orthogonal(in, F);
    double largest = 0;
    // The error pairs F' with the density it was built from, so it has to be taken before d is
    // replaced below.
    std::vector<double> error = commutator(Fp, d.Dp, m, largest);
    log_iteration(in, it, energy, it == 1 ? 0.0 : energy - previous, largest);
    previous = energy;
    result.iterations = it;
    result.energy = energy;
    result.commutator = largest;
    result.fock = F;
    // Must come before the convergence test: std::max in commutator passes over NaN elements, so a
    // broken F' could leave largest at 0 and look converged.
    if (!std::isfinite(energy)) break;
    // The commutator alone decides convergence. The last diagonalisation takes the unmixed F', so
    // the orbitals and their energies belong to result.fock.
    if (largest < in.commutator_limit) {
      d = diagonalise(in, Fp, result);
      result.converged = true;
      return result;
    }
    diis.add(std::move(Fp), std::move(error));
    d = diagonalise(in, diis.extrapolate(), result);
  }
  // Reached when the iterations run out or the energy is not finite. The result still carries the
  // last values, so callers have to look at converged.
  result.converged = false;
  return result;
}

}  // namespace

ScfResult closed_shell_scf(const ScfInput& in) {
  if (in.occupied > in.columns) throw std::invalid_argument("more occupied orbitals than the basis holds");
  // Without two-electron integrals F is H whatever the density, so one diagonalisation is the
  // exact solution.
  if (in.eri == nullptr) {
    ScfResult result;
    const Densities d = diagonalise(in, to_orthogonal(in, in.H), result);
    result.fock.assign(in.H.begin(), in.H.end());
    result.energy = energy_of(in, d.P, in.H);
    result.converged = true;
    return result;
  }
  const ElectronRepulsion& eri = *in.eri;
  return restricted_scf(
      in, [&eri](std::span<const double> P) { return eri.closed_shell_g(P); }, to_orthogonal(in, in.H));
}

// Starts from the orbitals of H alone, like the closed-shell case, but the caller supplies G(P),
// where P is the total density including the singly occupied orbitals.
ScfResult spin_averaged_scf(const ScfInput& in, const TwoElectronPart& two_electron) {
  return restricted_scf(in, two_electron, to_orthogonal(in, in.H));
}

}  // namespace torvex::standin
