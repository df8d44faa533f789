/*
 * Solves small electronic-structure problems with dense matrices and plain loops, as column-major
 * n x n arrays. The open-shell iteration builds spin densities and Fock matrices, merges them into
 * one effective operator in the orbital basis, and rotates the orbitals by its eigenvectors until
 * the blocks of different occupation decouple. The two-electron full CI diagonalises the
 * Hamiltonian over all orbital products instead. Both start from S^(-1/2) when they need an
 * orthonormal basis, and both rest on the same Jacobi eigensolver, which overwrites its input with
 * the eigenvectors.
 */
#include "support/rohf_reference.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace torvex::reference {

namespace {

using Matrix = std::vector<double>;

// `ta` and `tb` transpose a factor by swapping its index order, without making a copy.
Matrix multiply(int n, const Matrix& a, bool ta, const Matrix& b, bool tb) {
  Matrix c(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        s += (ta ? a[k + n * i] : a[i + n * k]) * (tb ? b[j + n * k] : b[k + n * j]);
      c[i + n * j] = s;
    }
  return c;
}

/// S^(-1/2).
Matrix inverse_root(int n, const Matrix& S) {
  // The solver works in place, so S is copied first. S must be positive definite, since each
  // eigenvalue goes under a square root and a division.
  Matrix v = S;
  const std::vector<double> e = jacobi_eigen(v, n);
  Matrix x(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) x[i + n * j] += v[i + n * k] * v[j + n * k] / std::sqrt(e[k]);
  return x;
}

/// D = sum over columns first..last-1 of c c^T.
Matrix density(int n, const Matrix& C, int first, int last) {
  // An empty column range leaves the zero matrix, as for the beta density when there are no closed
  // shells.
  Matrix d(static_cast<std::size_t>(n * n), 0.0);
  for (int k = first; k < last; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) d[i + n * j] += C[i + n * k] * C[j + n * k];
  return d;
}

/// J(D)_ab = sum (ab|cd) D_cd and K(D)_ab = sum (ac|bd) D_cd.
void coulomb_exchange(const RohfInput& in, const Matrix& D, Matrix& J, Matrix& K) {
  const int n = in.n;
  J.assign(static_cast<std::size_t>(n * n), 0.0);
  K.assign(static_cast<std::size_t>(n * n), 0.0);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d) {
          J[a + n * b] += in.eri(a, b, c, d) * D[c + n * d];
          K[a + n * b] += in.eri(a, c, b, d) * D[c + n * d];
        }
}

}  // namespace

// Scaling and squaring: A is halved until its norm is at most 0.125, the Taylor series is summed,
// and the result is squared back. A norm of 1 takes three halvings, and exp(A/8) squared three
// times gives exp(A).
std::vector<double> antisymmetric_exponential(const std::vector<double>& A, int n) {
  double norm = 0;
  for (double a : A) norm += a * a;
  norm = std::sqrt(norm);
  int squarings = 0;
  while (norm > 0.125) {
    norm /= 2;
    ++squarings;
  }
  Matrix X = A;
  for (double& x : X) x = std::ldexp(x, -squarings);
  Matrix result(static_cast<std::size_t>(n * n), 0.0), term = result;
  for (int i = 0; i < n; ++i) result[i + n * i] = term[i + n * i] = 1.0;
  // With a norm of at most 0.125, the terms after the twentieth are far below double precision.
  for (int k = 1; k <= 20; ++k) {
    term = multiply(n, term, false, X, false);
    for (double& t : term) t /= k;
    for (std::size_t x = 0; x < result.size(); ++x) result[x] += term[x];
  }
  for (int s = 0; s < squarings; ++s) result = multiply(n, result, false, result, false);
  return result;
}

// Cyclic Jacobi rotations for a symmetric matrix. On return the columns of A are the eigenvectors,
// and the returned eigenvalues ascend in the same order; callers rely on that order to choose
// occupied orbitals.
std::vector<double> jacobi_eigen(std::vector<double>& A, int n) {
  Matrix v(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) v[i + n * i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) off += A[i + n * j] * A[i + n * j];
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = A[p + n * q];
        // A vanishing element needs no rotation and would make theta a division by zero.
        if (std::abs(apq) < 1e-300) continue;
        const double theta = (A[q + n * q] - A[p + n * p]) / (2 * apq);
        // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the rotation within 45 degrees.
        // For [[2, 1], [1, 2]] theta is 0, t is 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows: the two loops together form G^T A G, which keeps A symmetric
        // and zeroes element (p, q).
        for (int k = 0; k < n; ++k) {
          const double akp = A[k + n * p], akq = A[k + n * q];
          A[k + n * p] = c * akp - s * akq;
          A[k + n * q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A[p + n * k], aqk = A[q + n * k];
          A[p + n * k] = c * apk - s * aqk;
          A[q + n * k] = s * apk + c * aqk;
        }
        // Accumulates the rotations, so the columns of v become the eigenvectors.
        for (int k = 0; k < n; ++k) {
          const double vkp = v[k + n * p], vkq = v[k + n * q];
          v[k + n * p] = c * vkp - s * vkq;
          v[k + n * q] = s * vkp + c * vkq;
        }
      }
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int x, int y) { return A[x + n * x] < A[y + n * y]; });
  std::vector<double> e;
  Matrix sorted(static_cast<std::size_t>(n * n));
  for (int k = 0; k < n; ++k) {
    e.push_back(A[order[k] + n * order[k]]);
    std::copy_n(v.begin() + n * order[k], n, sorted.begin() + n * k);
  }
  // Only now may A be overwritten, because its diagonal supplied the eigenvalues above.
  A = sorted;
  return e;
}

namespace {

/// The iteration of restricted_open_shell from the core guess with one level shift.
RohfResult shifted_open_shell(const RohfInput& in, double shift) {
  const int n = in.n, nc = in.closed, na = in.closed + in.open;
  // Given start orbitals are used as they are, so they must be orthonormal over S, with closed
  // columns first, then open, then empty.
  Matrix C = in.start;
  if (C.empty()) {
    const Matrix X = inverse_root(n, in.S);
    Matrix h = multiply(n, multiply(n, X, true, in.H, false), false, X, false);
    jacobi_eigen(h, n);
    C = multiply(n, X, false, h, false);
  }
  RohfResult result;
  for (int it = 1; it <= 500; ++it) {
    // Closed orbitals count in both spin densities, open ones only in the alpha density.
    const Matrix Db = density(n, C, 0, nc), Da = density(n, C, 0, na);
    Matrix Dt(Da.size()), Ja, Ka, Jb, Kb;
    for (std::size_t m = 0; m < Dt.size(); ++m) Dt[m] = Da[m] + Db[m];
    coulomb_exchange(in, Da, Ja, Ka);
    coulomb_exchange(in, Db, Jb, Kb);
    Matrix Fa(Da.size()), Fb(Da.size());
    double e = in.nuclear_repulsion;
    for (std::size_t m = 0; m < Dt.size(); ++m) {
      Fa[m] = in.H[m] + Ja[m] + Jb[m] - Ka[m];
      Fb[m] = in.H[m] + Ja[m] + Jb[m] - Kb[m];
      // The half corrects for the double counting of electron repulsion, since each Fock matrix
      // already holds H plus the full repulsion.
      e += 0.5 * (Dt[m] * in.H[m] + Da[m] * Fa[m] + Db[m] * Fb[m]);
    }
    result.energy = e;
    const Matrix fa = multiply(n, multiply(n, C, true, Fa, false), false, C, false);
    const Matrix fb = multiply(n, multiply(n, C, true, Fb, false), false, C, false);
    // Occupation class by column position: 0 closed, 1 open, 2 empty.
    auto kind = [&](int i) { return i < nc ? 0 : i < na ? 1 : 2; };
    Matrix R(fa.size());
    double coupling = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int ki = kind(i), kj = kind(j);
        // The mean operator serves within each class and between closed and empty. The closed-open
        // block takes the beta operator and the open-empty block the alpha one, the parts that
        // must vanish at a stationary energy.
        double r = 0.5 * (fa[i + n * j] + fb[i + n * j]);
        if ((ki == 0 && kj == 1) || (ki == 1 && kj == 0)) r = fb[i + n * j];
        if ((ki == 1 && kj == 2) || (ki == 2 && kj == 1)) r = fa[i + n * j];
        if (ki != kj) coupling = std::max(coupling, std::abs(r));
        R[i + n * j] = r;
      }
    result.iterations = it;
    // Tested before the shift is added, so on convergence C is still the set that gave the energy
    // and densities of this step.
    if (coupling < 1e-11) {
      result.converged = true;
      break;
    }
    // Raises open orbitals by half the shift and empty ones by all of it, 0.25 and 0.5 for a shift
    // of 0.5. This damps mixing between classes and helps the ascending sort keep their order.
    // Converged orbitals are unaffected in their coupling, as the shift is purely diagonal.
    for (int i = 0; i < n; ++i) R[i + n * i] += kind(i) == 1 ? 0.5 * shift : kind(i) == 2 ? shift : 0.0;
    jacobi_eigen(R, n);
    C = multiply(n, C, false, R, false);
  }
  result.orbitals = C;
  return result;
}

}  // namespace

// Each attempt begins afresh with a larger shift, which is slower but steadier. If none converges,
// the last attempt is returned with `converged` as that attempt left it.
RohfResult restricted_open_shell(const RohfInput& in) {
  RohfResult result;
  for (const double shift : {0.5, 1.0, 2.0}) {
    result = shifted_open_shell(in, shift);
    if (result.converged) break;
  }
  return result;
}

double two_electron_full_ci(const RohfInput& in) {
  const int n = in.n;
  const Matrix X = inverse_root(n, in.S);
  const Matrix h = multiply(n, multiply(n, X, true, in.H, false), false, X, false);
  // Transforms one integral (pq|rs) directly with n^4 work. The CI matrix asks for n^4 of them, so
  // the cost grows as n^8 and n must stay very small.
  auto mo = [&](int p, int q, int r, int s) {
    double v = 0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c)
          for (int d = 0; d < n; ++d)
            v += X[a + n * p] * X[b + n * q] * X[c + n * r] * X[d + n * s] * in.eri(a, b, c, d);
    return v;
  };
  // Basis of all ordered products phi_p(1) phi_q(2), numbered p + n * q. Two orbitals give four
  // products.
  const int m = n * n;
  Matrix H(static_cast<std::size_t>(m * m), 0.0);
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q)
      for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
          // <pq|H|rs> for phi_p(1) phi_q(2): one-electron parts and (pr|qs).
          double v = mo(p, r, q, s);
          // A one-electron term survives only if the other electron's orbital is the same on both
          // sides.
          if (q == s) v += h[p + n * r];
          if (p == r) v += h[q + n * s];
          H[(p + n * q) + m * (r + n * s)] = v;
        }
  // The products are not symmetrised, so the spectrum holds both symmetric and antisymmetric
  // spatial states, and the lowest of them is taken.
  return jacobi_eigen(H, m).front() + in.nuclear_repulsion;
}

}  // namespace torvex::reference
