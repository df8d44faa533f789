#include "numerics/singular_values.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int max_sweeps = 30;

/// |magnitude| with the sign of `sign_of` (a zero counts as positive).
double with_sign(double magnitude, double sign_of) {
  return sign_of >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

/// The plane rotation (p, q) <- (p c + q s, q c - p s) of two columns.
void rotate(std::span<double> p, std::span<double> q, double c, double s) {
  for (std::size_t r = 0; r < p.size(); ++r) {
    const double y = p[r];
    const double z = q[r];
    p[r] = y * c + z * s;
    q[r] = z * c - y * s;
  }
}

/// The bidiagonal form B = U^T A V: diagonal in w, superdiagonal in e (e[0] = 0). Column i of a
/// keeps the Householder vector of the left reflection i, row i the vector of the right one;
/// returns the largest |w[i]| + |e[i]|, against which elements are judged negligible.
double bidiagonalise(MatrixView a, std::span<double> w, std::span<double> e) {
  const std::size_t m = a.rows();
  const std::size_t n = a.columns();
  double g = 0;
  double scale = 0;
  double anorm = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t l = i + 1;
    e[i] = scale * g;

    // Left reflection: zero a(i+1.., i).
    g = 0;
    scale = 0;
    for (std::size_t k = i; k < m; ++k) scale += std::fabs(a(k, i));
    if (scale != 0) {
      double s = 0;
      for (std::size_t k = i; k < m; ++k) {
        a(k, i) /= scale;
        s += a(k, i) * a(k, i);
      }
      const double f = a(i, i);
      g = -with_sign(std::sqrt(s), f);
      const double h = f * g - s;
      a(i, i) = f - g;
      for (std::size_t j = l; j < n; ++j) {
        double dot = 0;
        for (std::size_t k = i; k < m; ++k) dot += a(k, i) * a(k, j);
        const double factor = dot / h;
        for (std::size_t k = i; k < m; ++k) a(k, j) += factor * a(k, i);
      }
      for (std::size_t k = i; k < m; ++k) a(k, i) *= scale;
    }
    w[i] = scale * g;

    // Right reflection: zero a(i, i+2..). Its vector divided by h waits in e[l..].
    g = 0;
    scale = 0;
    if (i + 1 != n) {
      for (std::size_t k = l; k < n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0) {
        double s = 0;
        for (std::size_t k = l; k < n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        const double f = a(i, l);
        g = -with_sign(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, l) = f - g;
        for (std::size_t k = l; k < n; ++k) e[k] = a(i, k) / h;
        for (std::size_t j = l; j < m; ++j) {
          double dot = 0;
          for (std::size_t k = l; k < n; ++k) dot += a(j, k) * a(i, k);
          for (std::size_t k = l; k < n; ++k) a(j, k) += dot * e[k];
        }
        for (std::size_t k = l; k < n; ++k) a(i, k) *= scale;
      }
    }
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
  }
  return anorm;
}

/// V as the product of the right reflections kept in the rows of a; e[i+1] is the g of row i.
void accumulate_right(ConstMatrixView a, std::span<const double> e, MatrixView v) {
  const std::size_t n = a.columns();
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t l = i + 1;
    if (l < n) {
      const double g = e[l];
      if (g != 0) {
        // The double division keeps a tiny g from underflowing.
        for (std::size_t j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
        for (std::size_t j = l; j < n; ++j) {
          double dot = 0;
          for (std::size_t k = l; k < n; ++k) dot += a(i, k) * v(k, j);
          for (std::size_t k = l; k < n; ++k) v(k, j) += dot * v(k, i);
        }
      }
      for (std::size_t j = l; j < n; ++j) {
        v(i, j) = 0;
        v(j, i) = 0;
      }
    }
    v(i, i) = 1;
  }
}

/// U in place of a, as the product of the left reflections kept in its columns.
void accumulate_left(MatrixView a, std::span<const double> w) {
  const std::size_t m = a.rows();
  const std::size_t n = a.columns();
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t l = i + 1;
    for (std::size_t j = l; j < n; ++j) a(i, j) = 0;
    if (w[i] != 0) {
      const double g = 1 / w[i];
      for (std::size_t j = l; j < n; ++j) {
        double dot = 0;
        for (std::size_t k = l; k < m; ++k) dot += a(k, i) * a(k, j);
        const double factor = (dot / a(i, i)) * g;
        for (std::size_t k = i; k < m; ++k) a(k, j) += factor * a(k, i);
      }
      for (std::size_t k = i; k < m; ++k) a(k, i) *= g;
    } else {
      for (std::size_t k = i; k < m; ++k) a(k, i) = 0;
    }
    a(i, i) += 1;
  }
}

[[noreturn]] void not_converged() {
  GIVEUP();
  unit(6).list("no convergence in 30 iterations");
  SPLAT();
}

// x is negligible beside the norm when adding it to the norm leaves the norm as it is.
struct Negligible {
  double anorm;
  bool operator()(double x) const { return std::fabs(x) + anorm == anorm; }
};

// Where the bidiagonal block ending at k splits off: the largest l <= k with e[l] negligible
// (e[0] always is), or with w[l-1] negligible (then `cancel`).
struct Split {
  std::size_t l;
  bool cancel;
};

Split find_split(std::span<const double> w, std::span<const double> e, std::size_t k, Negligible negligible) {
  for (std::size_t l = k; l > 0; --l) {
    if (negligible(e[l])) return {l, false};
    if (negligible(w[l - 1])) return {l, true};
  }
  return {0, false};
}

// w[l-1] is negligible: chases e[l] out by rotations of the rows l-1 and l..k of B.
void cancel_superdiagonal(std::span<double> w, std::span<double> e, std::size_t l, std::size_t k,
                          Negligible negligible, MatrixView u) {
  const std::size_t nm = l - 1;
  double c = 0;
  double s = 1;
  for (std::size_t i = l; i <= k; ++i) {
    const double f = s * e[i];
    e[i] = c * e[i];
    if (negligible(f)) break;
    const double g = w[i];
    const double h = std::sqrt(f * f + g * g);
    w[i] = h;
    const double r = 1 / h;
    c = g * r;
    s = -f * r;
    rotate(u.column(nm), u.column(i), c, s);
  }
}

// One implicitly shifted QR sweep over the rows l..k, with the shift from the bottom 2 x 2 minor.
void qr_sweep(std::span<double> w, std::span<double> e, std::size_t l, std::size_t k, MatrixView u,
              MatrixView v) {
  double x = w[l];
  const std::size_t nm = k - 1;
  double y = w[nm];
  double g = e[nm];
  double h = e[k];
  double z = w[k];
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
  g = std::sqrt(f * f + 1);
  f = ((x - z) * (x + z) + h * ((y / (f + with_sign(g, f))) - h)) / x;

  double c = 1;
  double s = 1;
  for (std::size_t j = l; j <= nm; ++j) {
    const std::size_t i = j + 1;
    g = e[i];
    y = w[i];
    h = s * g;
    g = c * g;
    z = std::sqrt(f * f + h * h);
    e[j] = z;
    c = f / z;
    s = h / z;
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y *= c;
    rotate(v.column(j), v.column(i), c, s);
    z = std::sqrt(f * f + h * h);
    w[j] = z;
    if (z != 0) {
      const double r = 1 / z;
      c = f * r;
      s = h * r;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    rotate(u.column(j), u.column(i), c, s);
  }
  e[l] = 0;
  e[k] = f;
  w[k] = x;
}

/// Diagonalises the bidiagonal matrix (w, e) by implicitly shifted QR sweeps, from the bottom
/// singular value up, applying the left rotations to the columns of u and the right ones to v.
void diagonalise(std::span<double> w, std::span<double> e, double anorm, MatrixView u, MatrixView v) {
  const Negligible negligible{anorm};
  for (std::size_t k = w.size(); k-- > 0;) {
    for (int sweep = 1;; ++sweep) {
      const Split split = find_split(w, e, k, negligible);
      if (split.cancel) cancel_superdiagonal(w, e, split.l, k, negligible, u);
      if (split.l == k) {
        // Converged: the singular value is made non-negative.
        if (w[k] < 0) {
          w[k] = -w[k];
          for (double& element : v.column(k)) element = -element;
        }
        break;
      }
      if (sweep == max_sweeps) not_converged();
      qr_sweep(w, e, split.l, k, u, v);
    }
  }
}

}  // namespace

void SVDCMP(MatrixView a, std::span<double> w, MatrixView v) {
  const std::size_t m = a.rows();
  const std::size_t n = a.columns();
  if (n > svd_max_dimension || m > svd_max_dimension) fatal(" svdcmp: increase nmax up to ", n, m);
  if (m < n) fatal(" svdcmp: fewer rows than columns:", m, n);
  if (n == 0) return;

  std::vector<double> superdiagonal(n);
  std::span<double> values = w.first(n);
  MatrixView right = v.block(0, 0, n, n);
  const double anorm = bidiagonalise(a, values, superdiagonal);
  accumulate_right(a, superdiagonal, right);
  accumulate_left(a, values);
  diagonalise(values, superdiagonal, anorm, a, right);
}

}  // namespace torvex
