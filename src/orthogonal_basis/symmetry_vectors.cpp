/*
 * Builds symmetry-adapted vectors for one shell type on a class of equivalent atoms and adds them
 * into an orbital matrix. ZGETNUSV tabulates how the operations permute the atoms and rotate the
 * components, then per symmetry type counts the vectors expected, projects, orthonormalises and
 * keeps that many of the longest, turned into Cartesian components. ADDSV scatters the result over
 * the basis rows. Both take the atom order from atom_class, so position f means the same atom in
 * the vectors and in X.
 */
#include "orthogonal_basis/symmetry_vectors.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/blas.hpp"
#include "numerics/sorting.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {
namespace {

constexpr double short_projection = 9.999999974752427e-07;  // 1e-6 in single precision

double dot(const double* a, const double* b, int n) {
  return SDOT(n, a, 1, b, 1);
}

}  // namespace

// The representative atom a stores the class size, and the other members store -a. With entries 1,
// 2, -2, atom_class(2) gives atoms 2 and 3. The ascending atom order fixes the positions f used in
// the vectors.
std::vector<int> atom_class(const JobState& job, int a) {
  std::vector<int> members;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    if (i == a || job.point_group_tables.atom_symmetry_array(to_size(i)) == -a) members.push_back(i);
  }
  return members;
}

namespace {

// The symmetry operations on the class of one atom and on the spherical set of one shell type.
struct ClassOperations {
  int O = 0;                                   // atoms of the class
  int M = 0;                                   // components of the shell type
  int nsymop = 0;                              // operations
  std::vector<int> jopmap;                     // (f, op): the position onto which op carries position f
  std::vector<std::vector<double>> rotations;  // per operation, 45 x 45

  int image(int f, int op) const { return jopmap[to_size((f - 1) + O * (op - 1))]; }
  double R(int op, int m, int k) const { return rotations[to_size(op - 1)][to_size((m - 1) + 45 * (k - 1))]; }
};

// Checks the class of atom a against its stored size O and the kept components against M.
std::vector<int> checked_class(const JobState& job, int a, int O, int M, int nkeep) {
  std::vector<int> members = atom_class(job, a);
  // A non-representative atom holds a negative entry, so O < 1 stops a call made with one.
  if (static_cast<int>(members.size()) != O || O < 1) {
    GIVEUP();
    out().list(" Illegal call to zgetnusv : 1 ");
    out().list(O * M, static_cast<int>(members.size()) * M);
    SPLAT();
  }
  // With more kept components than M, column (f - 1) M + k would run into the columns of the next
  // atom.
  if (M < nkeep) {
    GIVEUP();
    out().list(" Illegal call to zgetnusv : 2 ");
    out().list(nkeep, M);
    SPLAT();
  }
  return members;
}

// The operations must map the class onto itself: atoms outside it have position 0, which is no
// valid 1-based image.
ClassOperations class_operations(const JobState& job, std::span<const int> members, int M, int L) {
  ClassOperations ops;
  ops.O = static_cast<int>(members.size());
  ops.M = M;
  ops.nsymop = job.basis_label_tables.nsymop;
  const int O = ops.O;
  std::vector<int> position(to_size(job.sizes.natoms + 1), 0);
  for (int f = 1; f <= O; ++f) position[to_size(members[to_size(f - 1)])] = f;
  ops.jopmap.resize(to_size(O * ops.nsymop));
  for (int f = 1; f <= O; ++f) {
    for (int op = 1; op <= ops.nsymop; ++op) {
      ops.jopmap[to_size((f - 1) + O * (op - 1))] =
          position[to_size(job.symmetry_tables.iopmap(to_size(members[to_size(f - 1)]), to_size(op)))];
    }
  }
  ops.rotations.resize(to_size(ops.nsymop));
  for (int op = 1; op <= ops.nsymop; ++op) {
    ops.rotations[to_size(op - 1)].assign(std::size_t{45} * 45, 0.0);
    GETROT(job, "sh", MatrixView(ops.rotations[to_size(op - 1)].data(), 45, 45, 45), op, L, 1);
  }
  return ops;
}

// The characters of one symmetry type (real and, for a complex pair, imaginary part) by operation.
struct TypeCharacters {
  const JobState& job;
  int row;  // the type's first row of the character table, 0-based
  bool complex_pair;

  // The row is 0-based and the table 1-based: row = 1 reads table row 2 here and row 3 for the
  // imaginary part.
  double real(int op) const { return job.symmetry_tables.character_table(to_size(row + 1), to_size(op)); }
  double imaginary(int op) const {
    return complex_pair ? job.symmetry_tables.character_table(to_size(row + 2), to_size(op)) : 0.0;
  }
};

// How often the type occurs among the nkeep components on the class, from the character formula.
int type_multiplicity(const ClassOperations& ops, const TypeCharacters& chi, int nkeep, int t, int print) {
  double s1 = 0, s2 = 0;
  for (int op = 1; op <= ops.nsymop; ++op) {
    int fixed = 0;
    // Only atoms left in place contribute to the trace of the whole representation; a moved atom's
    // block lies off the diagonal.
    for (int f = 1; f <= ops.O; ++f) fixed += ops.image(f, op) == f ? 1 : 0;
    double trace = 0;
    for (int k = 1; k <= nkeep; ++k) trace += ops.R(op, k, k);
    s1 += fixed * trace * chi.real(op);
    s2 += chi.real(op) * chi.real(op) + chi.imaginary(op) * chi.imaginary(op);
    if (print >= 7) out().list(" iop ", op, fixed, trace, chi.real(op));
  }
  // The 0.5 keeps rounding from truncating a whole quotient down by one. For s functions on two
  // atoms swapped by the second of two operations, s1 = 2 and s2 = 2, so 2.5 / 2 gives 1.
  const int lcount = s2 > 0 ? static_cast<int>((s1 + 0.5) / s2) : 0;
  if (print >= 7) out().list(" getnusv nsy,lcount ", t, lcount);
  return lcount;
}

// Projections into the type: column c = (f - 1) M + k of A (real) and B (imaginary) is P_t applied
// to component k on atom f; then orthonormalised (complex Gram-Schmidt in column order) and sorted
// by length, longest first.
void project_and_orthonormalise(const ClassOperations& ops, const TypeCharacters& chi, int nkeep,
                                std::vector<double>& A, std::vector<double>& B, std::vector<double>& length) {
  const int O = ops.O, M = ops.M, n = O * M;
  // The buffers are reused from type to type and the projection accumulates into them, so they
  // must start at zero. Columns with k > nkeep stay zero and are skipped as short.
  std::fill(A.begin(), A.end(), 0.0);
  std::fill(B.begin(), B.end(), 0.0);
  for (int f = 1; f <= O; ++f) {
    for (int k = 1; k <= nkeep; ++k) {
      const int c = (f - 1) * M + k;
      for (int op = 1; op <= ops.nsymop; ++op) {
        const int p = ops.image(f, op);
        for (int m = 1; m <= M; ++m) {
          A[to_size((p - 1) * M + m - 1 + n * (c - 1))] += chi.real(op) * ops.R(op, m, k);
          B[to_size((p - 1) * M + m - 1 + n * (c - 1))] += chi.imaginary(op) * ops.R(op, m, k);
        }
      }
    }
  }
  auto Ac = [&](int c) { return A.data() + static_cast<std::ptrdiff_t>(n) * (c - 1); };
  auto Bc = [&](int c) { return B.data() + static_cast<std::ptrdiff_t>(n) * (c - 1); };
  for (int c = 1; c <= n; ++c) length[to_size(c - 1)] = dot(Ac(c), Ac(c), n) + dot(Bc(c), Bc(c), n);
  // All components of one shell type are of one class.
  for (int c = 1; c <= n; ++c) {
    if (length[to_size(c - 1)] < short_projection) continue;
    for (int d = 1; d < c; ++d) {
      if (length[to_size(d - 1)] < short_projection) continue;
      // re + i im is the overlap of column d with column c, conjugating d. The four updates
      // subtract (re + i im) / l times column d; the division is needed because d is not yet
      // normalised.
      const double re = dot(Ac(d), Ac(c), n) + dot(Bc(d), Bc(c), n);
      const double im = dot(Ac(d), Bc(c), n) - dot(Bc(d), Ac(c), n);
      const double l = length[to_size(d - 1)];
      SAXPY(n, -re / l, Ac(d), 1, Ac(c), 1);
      SAXPY(n, im / l, Bc(d), 1, Ac(c), 1);
      SAXPY(n, -im / l, Ac(d), 1, Bc(c), 1);
      SAXPY(n, -re / l, Bc(d), 1, Bc(c), 1);
    }
    // The length is taken again after the subtraction, so a column that depended on earlier ones
    // now counts as short and is neither used as a d nor scaled.
    length[to_size(c - 1)] = dot(Ac(c), Ac(c), n) + dot(Bc(c), Bc(c), n);
  }
  for (int c = 1; c <= n; ++c) {
    if (length[to_size(c - 1)] < short_projection) continue;
    // For a complex pair the squared lengths of A and B together become 2, so each part has length
    // 1 when they share it equally. With 4 + 4 = 8, s is 0.5 and the parts become 1 + 1.
    const double s = (chi.complex_pair ? std::sqrt(2.0) : 1.0) / std::sqrt(length[to_size(c - 1)]);
    SSCAL(n, s, Ac(c), 1);
    SSCAL(n, s, Bc(c), 1);
  }
  // The negated lengths make the sort put the longest first. They are still the values from before
  // scaling, so the dependent columns fall behind the ones the caller takes.
  for (double& x : length) x = -x;
  const std::vector<int> order = INDEXX(length);
  SORTMATJ(1, order, MatrixView(A.data(), to_size(n), to_size(n)));
  SORTMATJ(1, order, MatrixView(B.data(), to_size(n), to_size(n)));
  SORTVEC(1, order, length);
  for (double& x : length) x = -x;
}

}  // namespace

// Returns nkeep * O vectors of n = O * M elements, grouped by symmetry type. With O = 2, M = 6 and
// nkeep = 5 that is 10 vectors of length 12.
SymmetryVectors ZGETNUSV(const JobState& job, int a, int L, int nkeep) {
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  const int O = job.point_group_tables.atom_symmetry_array(to_size(a));
  const int M = job.shell_size_tables.component_count(to_size(L));
  if (print >= 7) out().list(" zgetnusv ", a, L, O);
  const std::vector<int> members = checked_class(job, a, O, M, nkeep);
  const ClassOperations ops = class_operations(job, members, M, L);
  const int n = O * M;
  std::vector<double> T(std::size_t{45} * 45, 0.0);
  MATZLM(const_cast<JobState&>(job), "getaosh", L, MatrixView(T.data(), 45, 45, 45));

  SymmetryVectors result;
  result.n = n;
  result.count = nkeep * O;
  result.vectors.assign(to_size(n) * to_size(result.count), 0.0);
  result.codes.assign(to_size(result.count), 0);
  // A kept vector, turned from the spherical into the Cartesian components.
  int nso = 0;
  auto store = [&](const double* source, int code) {
    ++nso;
    // A surplus vector is counted but not written, so the final count check can report it without
    // a write past the result arrays.
    if (nso > result.count) return;
    result.codes[to_size(nso - 1)] = code;
    double* v = result.vectors.data() + static_cast<std::ptrdiff_t>(n) * (nso - 1);
    for (int f = 0; f < O; ++f) {
      for (int mp = 1; mp <= M; ++mp) {
        double s = 0;
        // T acts within one atom, so the same M x M block is applied to each atom's section in
        // turn.
        for (int k = 1; k <= M; ++k) s += T[to_size((mp - 1) + 45 * (k - 1))] * source[f * M + k - 1];
        v[f * M + mp - 1] = s;
      }
    }
  };
  const auto& pg = job.point_group_tables;
  std::vector<double> A(to_size(n) * to_size(n)), B(to_size(n) * to_size(n)), length(to_size(n));
  int row = 0;
  for (int t = 1; t <= pg.nsytyp; ++t) {
    const TypeCharacters chi{job, row, pg.nsyimg(to_size(t)) == 2};
    const int lcount = type_multiplicity(ops, chi, nkeep, t, print);
    if (lcount > 0) {
      project_and_orthonormalise(ops, chi, nkeep, A, B, length);
      for (int i = 1; i <= lcount; ++i) {
        // Codes are 2t - 1 for the real part and 2t for the imaginary part, so a type without a
        // pair leaves its even code unused.
        store(A.data() + static_cast<std::ptrdiff_t>(n) * (i - 1), 2 * t - 1);
        if (chi.complex_pair) store(B.data() + static_cast<std::ptrdiff_t>(n) * (i - 1), 2 * t);
      }
    }
    // Advances even when the type does not occur, otherwise later types would read the wrong
    // characters. Row counts 1, 2, 1 give starting rows 0, 1, 3.
    row += pg.nsyimg(to_size(t));
  }
  // The multiplicities must add up to the full kept space; fewer vectors would leave zero columns
  // in the result.
  if (nso != result.count) {
    GIVEUP();
    out().list(" Confusion in getsv ");
    out().list(nso, result.count);
    SPLAT();
  }
  return result;
}

// Vector k is added to column k of X, so X must start at the column meant for the first vector and
// hold valid values beforehand. M must be the component count the vectors were built with, and
// off, the shell's place within an atom, must hold for every atom of the class. With offsets 0 and
// 5, off = 2 and M = 3, element 3 of a vector on atoms 1 and 2 goes to row 7.
void ADDSV(const JobState& job, int a, int M, const SymmetryVectors& v, int off, std::span<const int> offsets,
           MatrixView X) {
  const std::vector<int> members = atom_class(job, a);
  for (int k = 0; k < v.count; ++k) {
    for (std::size_t f = 0; f < members.size(); ++f) {
      const int base = offsets[to_size(members[f] - 1)] + off;
      for (int m = 0; m < M; ++m)
        X(to_size(base + m), to_size(k)) += v.vectors[to_size(static_cast<int>(f) * M + m + v.n * k)];
    }
  }
}

}  // namespace torvex
