/*
 * Prints forces, does elementwise arithmetic on gradients, and spreads gradients, Hessians and
 * dipole derivatives over the atoms that a point group maps onto each other. The routines that
 * loop over atoms start from those with positive weight and rotate their values onto the images.
 * SYMGRAD and SYMHESS average over the group first, whereas SYMGRAD2, SYMHESS2 and SYMDIPD2 copy
 * from the starting atom, whose values must therefore be complete on entry. The 3 by 3 blocks are
 * stored by columns throughout.
 */
#include "gradient/forces.hpp"

#include "numerics/blas.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

void DEROUT(const JobState& job, std::string_view title, const Gradient& g) {
  const int natoms = job.sizes.natoms;
  Unit& o = out();
  o.write_line(" ");
  o.format("(2X,A,A)", "forces (hartrees/bohr) : ", title);
  o.write_line(" ");
  o.format("(1X,A,2X,A,10X,A,14X,A,14X,A)", "atom", "label", "x", "y", "z");
  o.format("(1X,A,A)", "----  -----   -------------  -------------", "  -------------");
  double total[3] = {0, 0, 0};
  for (int i = 0; i < natoms; ++i) {
    const double f[3] = {0.0 - g(i, 0), 0.0 - g(i, 1), 0.0 - g(i, 2)};  // a zero gradient prints as +0
    o.format("(I4,4X,A,1X,3(1P,E15.6))", i + 1, job.atom_labels.symbol[static_cast<std::size_t>(i)].view(),
             f[0], f[1], f[2]);
    // Summed from the negated values, so the total row has the same sign convention as the rows
    // above it.
    for (int c = 0; c < 3; ++c) total[c] += f[c];
  }
  o.format("(1X,A,A)", "-----------   -------------  -------------", "  -------------");
  o.format("(4X,A,4X,3(1P,E15.6))", "total", total[0], total[1], total[2]);
  o.write_line(" ");
}

void ADDGRAD(int natoms, Gradient& a, const Gradient& b) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < natoms; ++i) a(i, c) += b(i, c);
}

void GRAD0(int natoms, Gradient& g) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < natoms; ++i) g(i, c) = 0;
}

void SCALGRAD(int natoms, Gradient& g, double s) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < natoms; ++i) g(i, c) *= s;
}

namespace {

using Vector3 = std::array<double, 3>;
using Matrix3 = std::array<double, 9>;  // by columns

// Element (i, j) of r is r[i + 3 * j]. The quarter turn about z {0, 1, 0, -1, 0, 0, 0, 0, 1} takes
// (1, 0, 0) to (0, 1, 0).
Vector3 rotate(const Matrix3& r, const Vector3& v) {
  Vector3 out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i] * v[0] + r[i + 3] * v[1] + r[i + 6] * v[2];
  return out;
}

Vector3 row_of(const Gradient& g, int atom) {
  return {g(atom, 0), g(atom, 1), g(atom, 2)};
}
void set_row(Gradient& g, int atom, const Vector3& v) {
  for (int c = 0; c < 3; ++c) g(atom, c) = v[c];
}

// R a R^T (or R^T a R with transposed), by columns.
Matrix3 sandwich(const Matrix3& r, const Matrix3& a) {
  // w holds r * a and the second pass multiplies it by the transpose of r; both start at zero
  // because the loops only add.
  Matrix3 w{}, out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) w[i + 3 * j] += r[i + 3 * k] * a[k + 3 * j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[i + 3 * j] += w[i + 3 * k] * r[j + 3 * k];
  return out;
}

Matrix3 transpose(const Matrix3& a) {
  Matrix3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i + 3 * j] = a[j + 3 * i];
  return t;
}

// Copies the block out, so later writes to h do not alter it. Atoms 2 and 0 give rows 6 to 8 and
// columns 0 to 2.
Matrix3 hessian_block(MatrixView h, int a, int b) {
  Matrix3 m{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m[i + 3 * j] = h(3 * to_size(a) + to_size(i), 3 * to_size(b) + to_size(j));
  return m;
}

void set_hessian_block(MatrixView h, int a, int b, const Matrix3& m) {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) h(3 * to_size(a) + to_size(i), 3 * to_size(b) + to_size(j)) = m[i + 3 * j];
}

}  // namespace

// Each image's row is turned back by the inverse operation and averaged into v, and only then are
// the images overwritten, since the average reads those same rows. For a mirror in z that swaps
// two atoms with rows (0, 0, 1) and (0, 0, -3), v is (0, 0, 2) and the rows become (0, 0, 2) and
// (0, 0, -2).
void SYMGRAD(const PointGroupAction& group, Gradient& g) {
  const int nop = group.nop();
  if (nop < 2) return;
  for (int i = 0; i < group.natoms; ++i) {
    if (group.weight[static_cast<std::size_t>(i)] <= 0) continue;
    Vector3 v{};
    for (int b : group.operations) {
      const int image = group.image[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)];
      const Vector3 r =
          rotate(group.rotation[static_cast<std::size_t>(group.inverse[static_cast<std::size_t>(b)])],
                 row_of(g, image));
      for (int c = 0; c < 3; ++c) v[c] += r[c] / nop;
    }
    for (int b : group.operations)
      set_row(g, group.image[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)],
              rotate(group.rotation[static_cast<std::size_t>(b)], v));
  }
}

void SYMGRAD2(const PointGroupAction& group, Gradient& g) {
  if (group.nop() < 2) return;
  for (int i = 0; i < group.natoms; ++i) {
    if (group.weight[static_cast<std::size_t>(i)] <= 0) continue;
    for (int b : group.operations) {
      const int j = group.image[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)];
      // Skipping j == i keeps the source row unchanged while later operations still read it. If
      // several operations reach the same j, the last one sets its row.
      if (j != i) set_row(g, j, rotate(group.rotation[static_cast<std::size_t>(b)], row_of(g, i)));
    }
  }
}

void SYMHESS2(const PointGroupAction& group, MatrixView hessian) {
  if (group.nop() < 2) return;
  for (int i = 0; i < group.natoms; ++i) {
    if (group.weight[static_cast<std::size_t>(i)] <= 0) continue;
    for (int b : group.operations) {
      const auto& image = group.image[static_cast<std::size_t>(b)];
      const int j = image[static_cast<std::size_t>(i)];
      if (j == i) continue;
      // Fills block column j from block column i, with the row atom m moved to its own image.
      // Column i is not written in this loop, so it must already hold the blocks of every row
      // atom.
      for (int m = 0; m < group.natoms; ++m)
        set_hessian_block(
            hessian, image[static_cast<std::size_t>(m)], j,
            sandwich(group.rotation[static_cast<std::size_t>(b)], hessian_block(hessian, m, i)));
    }
  }
}

void SYMDIPD2(const PointGroupAction& group, Gradient& dx, Gradient& dy, Gradient& dz) {
  if (group.nop() < 2) return;
  Gradient* d[3] = {&dx, &dy, &dz};
  for (int i = 0; i < group.natoms; ++i) {
    if (group.weight[static_cast<std::size_t>(i)] <= 0) continue;
    for (int b : group.operations) {
      const int j = group.image[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)];
      if (j == i) continue;
      // t has the three arrays as rows and the Cartesian direction of the atom as columns, so the
      // sandwich rotates both indices at once.
      Matrix3 t{};
      for (int mu = 0; mu < 3; ++mu)
        for (int c = 0; c < 3; ++c) t[mu + 3 * c] = (*d[mu])(i, c);
      const Matrix3 r = sandwich(group.rotation[static_cast<std::size_t>(b)], t);
      for (int mu = 0; mu < 3; ++mu)
        for (int c = 0; c < 3; ++c) (*d[mu])(j, c) = r[mu + 3 * c];
    }
  }
}

void SYMHESS(const PointGroupAction& group, MatrixView hessian) {
  const int n = group.natoms;
  const int nop = group.nop();
  auto pair = [&](const std::vector<int>& table, int a, int b) {
    return table[to_size(a) + to_size(n) * to_size(b)];
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int p = pair(group.pair_class, i, j);
      // A negative entry marks a pair that is filled from another one: pairs holding -5 take their
      // block from the pair holding 5.
      if (p < 0) continue;
      Matrix3 s{};
      for (int b : group.operations) {
        const auto& image = group.image[static_cast<std::size_t>(b)];
        const Matrix3& r =
            group.rotation[static_cast<std::size_t>(group.inverse[static_cast<std::size_t>(b)])];
        // The image pair can lie in either triangle, so the whole matrix has to be filled on
        // entry.
        const Matrix3 rotated = sandwich(r, hessian_block(hessian, image[static_cast<std::size_t>(i)],
                                                          image[static_cast<std::size_t>(j)]));
        for (int k = 0; k < 9; ++k)
          s[static_cast<std::size_t>(k)] += rotated[static_cast<std::size_t>(k)] / nop;
      }
      set_hessian_block(hessian, i, j, s);
      for (int e = 0; e < n; ++e) {
        for (int f = 0; f <= e; ++f) {
          if (pair(group.pair_class, e, f) != -p) continue;
          // The entry is a 1-based operation number whose sign tells whether the block is
          // transposed: -3 means operation index 2 with a transpose. Zero would give index -1, so
          // matching pairs must have a nonzero entry.
          const int o = pair(group.pair_operation, e, f);
          const int op = (o > 0 ? o : -o) - 1;
          const Matrix3 b = sandwich(
              group.rotation[static_cast<std::size_t>(group.inverse[static_cast<std::size_t>(op)])], s);
          set_hessian_block(hessian, e, f, o > 0 ? b : transpose(b));
        }
      }
    }
  }
  // The fill above reaches only pairs with f <= e, so the upper blocks are taken from the lower
  // ones last, once those are final.
  for (int e = 0; e < n; ++e)
    for (int f = 0; f < e; ++f) set_hessian_block(hessian, f, e, transpose(hessian_block(hessian, e, f)));
}

// Same product as sandwich, r * p * r^T, on raw 3 by 3 column arrays. w is scratch for nine values
// and must not overlap p, out or the rotation; the zero beta means w and out need no initial
// values.
void ROT3X3(const PointGroupAction& group, const double* p, double* out, double* w, int op) {
  const double* r = group.rotation[static_cast<std::size_t>(op)].data();
  SGEMM("n", "n", 3, 3, 3, 1.0, r, 3, p, 3, 0.0, w, 3);
  SGEMM("n", "t", 3, 3, 3, 1.0, w, 3, r, 3, 0.0, out, 3);
}

}  // namespace torvex
