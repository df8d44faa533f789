#pragma once

#include <array>
#include <span>

#include "lmp2/dense.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Densities made of the Z vector (label 59, nbf x o, occupied rows zero) and the canonical
// orbitals C (label 1003, C_o its occupied columns), and the small matrix utilities of the LMP2
// density builders. eps are the saved Hartree-Fock orbital energies.

/// C Z C_o^T, not symmetrised.
lmp2::Matrix WDEN1FRZ(ConstMatrixView orbitals, ConstMatrixView z, int occupied);
/// WDEN1FRZG: C Z C_o^T symmetrised, (W + W^T)/2.
lmp2::Matrix WDEN1FRZG(ConstMatrixView orbitals, ConstMatrixView z, int occupied);
/// WDEN2FRZ: column i of Z weighted by eps_i (a copy; Z itself is left as it is), then C Z C_o^T
/// symmetrised.
lmp2::Matrix WDEN2FRZ(ConstMatrixView orbitals, lmp2::Matrix z, std::span<const double> energies,
                      int occupied);
/// WDEN7FRZ: C U^T C^T (nbf x nbf, not symmetrised) with U built from Y (nbf x nbf): the strict
/// upper triangles of its occupied and virtual diagonal blocks, its occupied-row virtual-column
/// block and half its diagonal.
lmp2::Matrix WDEN7FRZ(ConstMatrixView orbitals, ConstMatrixView y, int occupied);
/// From the stored C and Z: ZWDEN1FRZ as it stands, ZWDEN1FRZG symmetrised, ZWDEN2FRZ with
/// column i of Z weighted by eps_i and symmetrised (the stored Z is left as it is).
lmp2::Matrix ZWDEN1FRZ(const JobState& job);
lmp2::Matrix ZWDEN1FRZG(const JobState& job);
lmp2::Matrix ZWDEN2FRZ(const JobState& job);
/// sym(WDEN7FRZ) of label 50. Label 50 holds o columns; its virtual columns are taken as zero.
lmp2::Matrix ZWDEN7FRZ(const JobState& job);

/// C_o C_o^T (DENVALENCE, DENFORM1 and DENFORM3 are this one density).
lmp2::Matrix DENFORM1(const JobState& job);
lmp2::Matrix DENVALENCE(const JobState& job);
lmp2::Matrix DENFORM3(const JobState& job);
/// D(i, j) = sum_(k <= o) C(i, k) C(j, k) eps_k.
lmp2::Matrix DENFORM2(const JobState& job);
/// D (2J - K) D^T with J, K from labels 1001 and 1002.
lmp2::Matrix WDEN6FRZ(const JobState& job, const lmp2::Matrix& d);

/// A := A + B, A := A - B over r x c (the shape of A; B at least as large).
void DENGENADD(MatrixView a, ConstMatrixView b);
void DENGENMINUS(MatrixView a, ConstMatrixView b);
/// A := 0 over r x c.
void ZEROGEN(MatrixView a);
/// A := A + B, A := A - B, B := A (n x n).
void WDENADD(MatrixView a, ConstMatrixView b);
void WDENMINUS(MatrixView a, ConstMatrixView b);
void COPYMATRX(ConstMatrixView a, MatrixView b);
/// A(1..m, 1..k) := s A.
void GENSCAL1(double s, MatrixView a);
/// A := A^T in place (square; TRANSPO1, ZTRANSPO1, TRANS and ZTRANS are this one routine).
void TRANSPO1(MatrixView a);
void ZTRANSPO1(MatrixView a);
void TRANS(MatrixView a);
void ZTRANS(MatrixView a);

/// A copy of the seven orbital counts, kept by VIRTSAVE and put back by VIRTREAD.
struct SavedOrbitalCounts {
  OrbitalCounts counts;
};
SavedOrbitalCounts VIRTSAVE(const JobState& job);
void VIRTREAD(JobState& job, const SavedOrbitalCounts& saved);

}  // namespace torvex
