#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "numerics/blas.hpp"
#include "numerics/matrix_view.hpp"
#include "state/fixed_table.hpp"
#include "state/job_state.hpp"

namespace torvex {

// How the run uses its point group, and the rotations of shells and atom-pair blocks.
//
// Shell type codes: 1 s, 2 p, 3 d, 4 f, 5 g, 6..9 the higher Cartesian shells. A block of an AO
// matrix between atoms a and b rotates under an operation R as Fout = Ra F Rb^T, where Ra is block
// diagonal over the shells of atom a, each shell's block the Cartesian rotation of its type.

/// The operation lists of one run and the pair weights; rebuilt by every SYMSCF.
struct ScfSymmetry {
  std::vector<int> igrdop{1};   // operation of each grid image
  std::vector<int> ifoldop{1};  // folding operations, the identity first
  /// pair_symmetry_factor(i, j): for a representative pair and its mirror, the number of lower
  /// triangle pairs it represents (itself included); 0 elsewhere. 1-based atoms.
  std::vector<std::int32_t> pair_factor;
  int natoms = 0;
  std::int32_t pair_symmetry_factor(int i, int j) const {
    return pair_factor[to_size(i - 1) + to_size(j - 1) * to_size(natoms)];
  }
};

/// Sets ngrdop and nfoldop from isymm (4: grid images over all operations; 3 and >= 5: folding
/// over all operations; else neither), the lists, and the pair tables when isymm > 0.
ScfSymmetry SYMSCF(JobState& job);

/// Classifies the atom pairs under the operations `ops`: isympr (packed index i(i-1)/2 + j of the
/// representative, negated for the other members and for the whole upper triangle), iopspr (the
/// operation that carries a pair onto its representative, negative when the image is transposed)
/// and the pair factors.
void IRATPR(JobState& job, std::span<const int> ops, ScfSymmetry& scf);

/// The 1-based position of pair (a, b) in a packed lower triangle: high(high - 1)/2 + low.
inline int packed_pair(int a, int b) {
  const int high = std::max(a, b), low = std::min(a, b);
  return high * (high - 1) / 2 + low;
}

/// Visits the other members (la, lb), la >= lb, of the class whose representative is (ia, ib), in
/// the order of la then lb, with their iopspr entry: visit(la, lb, iopspr(la, lb)).
template <class Visit>
void for_each_class_member(const JobState& job, int ia, int ib, Visit&& visit) {
  const auto& isympr = job.point_group_tables.isympr;
  const int representative = isympr(to_size(ia), to_size(ib));
  for (int la = 1; la <= job.sizes.natoms; ++la) {
    for (int lb = 1; lb <= la; ++lb) {
      if (isympr(to_size(la), to_size(lb)) == -representative)
        visit(la, lb, static_cast<int>(job.point_group_tables.iopspr(to_size(la), to_size(lb))));
    }
  }
}

/// Decodes a signed packed pair index: m >= 0 gives i >= j with m = i(i-1)/2 + j; m < 0 the pair
/// transposed (i <= j).
std::array<int, 2> IJM(int m);

/// The rotation (n x n, column-major into rot, leading dimension ld) of the components of shell
/// type t under operation iop, in the Cartesian ("ao") or the solid-harmonic ("sh") component set.
/// noscale = 0 rescales element (i, j) by N(t, j) / N(t, i).
void GETROT(const JobState& job, std::string_view name, MatrixView rot, int iop, int t, int noscale);

/// The "ao" rotation of the shell types (codes 1..9) of a layout under one operation; made once per
/// operation so that a pair block is rotated by small dense products alone. Types the layout does
/// not hold are left empty.
struct OperationRotations {
  std::array<std::vector<double>, 10> matrices;  // [t]: n x n, column-major
  std::array<int, 10> sizes{};
};

/// The shell types of every atom in order, and its function offset and count.
struct AtomShellLayout {
  std::vector<std::vector<int>> types;  // [a - 1]
  std::vector<int> offsets;             // [a - 1]: functions on the atoms before a
  std::vector<int> counts;              // [a - 1]
  int max_functions = 0;
};
AtomShellLayout atom_shell_layout(const JobState& job);

OperationRotations operation_rotations(const JobState& job, int iop, const AtomShellLayout& layout);

/// One shell's block of a block-diagonal rotation: the leading n x n of a column-major matrix of
/// leading dimension ld; no matrix means the identity.
struct ShellBlockRotation {
  const double* matrix = nullptr;
  int n = 0;
  int ld = 0;
};

/// The body shared by the pair-block rotations: Fout = Ra F Rb^T (or Ra^T F Rb), Ra and Rb given
/// shell by shell as ranges of ShellBlockRotation. Rows and columns beyond the shells are left alone.
template <class RowShells, class ColumnShells>
void rotate_shell_blocks(const RowShells& row_shells, const ColumnShells& column_shells, ConstMatrixView F,
                         MatrixView Fout, MatrixView work, bool transposed) {
  const int rows = static_cast<int>(F.rows()), columns = static_cast<int>(F.columns());
  const int ldf = static_cast<int>(F.leading_dimension()), ldw = static_cast<int>(work.leading_dimension());
  const int ldo = static_cast<int>(Fout.leading_dimension());
  int r = 0;
  for (const ShellBlockRotation& shell : row_shells) {
    if (shell.matrix == nullptr) {
      for (int i = r; i < r + shell.n; ++i) {
        for (int j = 0; j < columns; ++j) work(to_size(i), to_size(j)) = F(to_size(i), to_size(j));
      }
    } else {
      SGEMM(transposed ? 't' : 'n', 'n', shell.n, columns, shell.n, 1.0, shell.matrix, shell.ld,
            &F(to_size(r), 0), ldf, 0.0, &work(to_size(r), 0), ldw);
    }
    r += shell.n;
  }
  int c = 0;
  for (const ShellBlockRotation& shell : column_shells) {
    if (shell.matrix == nullptr) {
      for (int j = c; j < c + shell.n; ++j) {
        for (int i = 0; i < rows; ++i) Fout(to_size(i), to_size(j)) = work(to_size(i), to_size(j));
      }
    } else {
      SGEMM('n', transposed ? 'n' : 't', rows, shell.n, shell.n, 1.0, &work(0, to_size(c)), ldw, shell.matrix,
            shell.ld, 0.0, &Fout(0, to_size(c)), ldo);
    }
    c += shell.n;
  }
}

/// Fout = Ra F Rb^T (transposed = false, ROTMAT) or Ra^T F Rb (true, ROTTAM), with F and Fout
/// naf(a) x naf(b) and Ra, Rb block diagonal over the shells `types_a`, `types_b`. F is left alone;
/// `work` (naf(a) x naf(b)) is overwritten.
void ROTMAT(const OperationRotations& rotations, std::span<const int> types_a, std::span<const int> types_b,
            ConstMatrixView F, MatrixView Fout, MatrixView work, bool transposed = false);
inline void ROTTAM(const OperationRotations& rotations, std::span<const int> types_a,
                   std::span<const int> types_b, ConstMatrixView F, MatrixView Fout, MatrixView work) {
  ROTMAT(rotations, types_a, types_b, F, Fout, work, true);
}

/// One grid batch and its image under grid operation k: points pts(128, 4) (x, y, z, weight) and
/// the atom list. Image 1 saves the batch; every image takes the saved weights over ngrdop, and
/// every image is used.
class GridImages {
 public:
  void SYMXYZ(const JobState& job, const ScfSymmetry& scf, int k, int npts, MatrixView pts,
              std::span<std::int32_t> list);

 private:
  std::array<double, std::size_t{128} * 4> saved_points_{};
  std::array<std::int32_t, 32> saved_list_{};
};

/// Polar angles of the direction v, flipped to its opposite when phi would be negative.
std::array<double, 2> RTOPOL(const std::array<double, 3>& v);
/// a x b.
std::array<double, 3> CROSS(const std::array<double, 3>& a, const std::array<double, 3>& b);

}  // namespace torvex
