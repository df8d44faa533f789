#pragma once

#include <array>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "symmetry/rwr_symmetry.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

// Folding and rotating RwR matrices. An RwR matrix of order n is symmetric and packed as its lower
// triangle by rows: element (r, c), r >= c, at r(r-1)/2 + c (1-based). Its atom-pair block (la, lb)
// is nafrwr(la) x nafrwr(lb), element (i, k) = M(nastrw(la) + i, nastrw(lb) + k). Under an
// operation R a block rotates as Ra F Rb^T, Ra block diagonal over the atom's RwR shells.

/// The rotation of every shell code of an RwR shell list under one operation: the Cartesian ("ao")
/// table for a positive code, the solid-harmonic ("sh") one for a negative code, of which the
/// leading block of the shell's size is used.
struct RwrRotations {
  std::array<std::vector<double>, 10> ao, sh;  // [t]: c x c, column-major, c the Cartesian count
  std::array<int, 10> cartesian{};
  ShellBlockRotation shell(int ll) const;
};
/// The rotations under operation iop of the shell codes `codes` (others are not made).
RwrRotations rwr_rotations(const JobState& job, int iop, std::span<const int> codes);

/// dir < 0: B = block (la, lb) of P (both triangles of B for la = lb); dir >= 0: block (la, lb)
/// of P = B (its lower triangle for la = lb).
void EXCHRWR(std::span<double> P, const RwrAtomTables& tables, MatrixView B, int dir, int la, int lb);

/// Fout = Ra F Rb^T over the RwR shells of atoms ia and ib; W (nafrwr(ia) x nafrwr(ib)) is work.
void ROTRWR(const RwrRotations& rotations, const RwrAtomTables& tables, int ia, int ib, ConstMatrixView F,
            MatrixView Fout, MatrixView W);

/// Folds the packed RwR matrix P (order n) over the folding operations of `scf`: each
/// representative pair block becomes the average over the operations of the rotated image blocks,
/// and every other block of its class the rotated copy. The pair tables of `scf` must be those of
/// the same operations (SYMRWR1).
void FOLDRWR(const JobState& job, const ScfSymmetry& scf, const RwrAtomTables& tables, std::span<double> P,
             int n);

/// Rotates atom ic's block A (nafrwr(ic) x numj, leading dimension ld) of a right-hand side under
/// operation iop: rows by the RwR shells of ic (the transpose of the shell matrices of the inverse
/// operation), columns by the shells `ltyib` (types 1..5). The result is left in A; B is work.
void ROTRHS(const JobState& job, const RwrAtomTables& tables, int ic, std::span<const int> ltyib,
            MatrixView A, MatrixView B, int iop);

/// The right-hand side of a reducible RwR matrix nrwr from that (A, ntnc x numj) of its source
/// mrwr: each atom's block is rotated by the operation iop = irwrop(nrwr) and set on the image atom
/// of the target tables. The difference from A is reported; at isymm >= 8 the result is stored in
/// B (nt x numj, numx = B's columns). Returns the summed squared difference.
double SYMRHS(JobState& job, int nrwr, int mrwr, int iop, const RwrAtomTables& target,
              const RwrAtomTables& current, std::span<const int> ltyib, ConstMatrixView A, MatrixView B);

}  // namespace torvex
