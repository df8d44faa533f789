#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The orthogonal orbital basis: X (working functions x canonical orbitals) with X^T S X = 1 on its
// used columns, one symmetry type per column (isosy; -1234 unused, last), the overlap eigenvalue of
// each column and the used columns per type (nsybf). It is built in three stages: the unit-shell
// transformation U (true functions, spherical components), the symmetry orbitals X1 on top of it
// (or the older construction over the whole working basis), and the canonical orthogonalisation
// X = X1 V e^(-1/2) with V, e the eigenpairs of X1^T S X1 block by symmetry type, dropping the
// orbitals whose eigenvalue lies below keycut_settings(20). All matrices are nbf x nbf in memory;
// ZCANORTH moves them between the strip store and these routines.

inline constexpr std::int32_t unused_column = -1234;
inline constexpr std::int32_t dropped_column = 1234;

/// What the construction needs that has no slot of its own in the job state.
struct OrthogonalBasisOptions {
  int d_components = 6;  // 5: spherical d functions (the Cartesian r^2 combination unused)
  int recontract = 0;    // older path: 0 recontracts its orbitals onto the true basis
};

/// The shell blocks of the working basis in atom order: function count and shell type code.
struct WorkingBlock {
  int atom = 0;
  int functions = 0;  // 1, 3, 4 (sp), 6, 10, ...
  int type = 0;       // shell type code of the block (the s part of an sp block)
  int first = 0;      // 0-based first function
};
std::vector<WorkingBlock> working_blocks(const JobState& job);
/// Per atom (index a - 1): the 0-based offset and the count of its functions.
std::vector<int> atom_offsets(const JobState& job);

/// The unit-shell matrix (latmco, natmco filled). Fatal " Confusion in unitsh " when a block
/// repeats a true function not yet met or the blocks do not add up to nbf.
void UNITSH(JobState& job, MatrixView U, const OrthogonalBasisOptions& options);

/// The symmetry orbitals over the unit shells (isosy, nsybf filled, columns sorted by type), with
/// its own scratch (ZSYMXSH). GETSOS with FIXSOX after it is the older path's ZSYMXSO.
/// With `older` (the twin of the older path): every Cartesian component on every working block,
/// vectors normalised to length 1 instead of scaled by the working-function factors, and nso must
/// be nbf.
void GETSOSH(JobState& job, MatrixView X, const OrthogonalBasisOptions& options, bool older = false);
inline void GETSOS(JobState& job, MatrixView X, const OrthogonalBasisOptions& options) {
  GETSOSH(job, X, options, true);
}
/// Without symmetry: the unit-shell columns sorted so that the unused ones come last.
void ZSORTSH(JobState& job, MatrixView X);
/// Fatal when a symmetry orbital's one-centre norm differs from 1 by more than 1e-6.
void TSTSOSH(const JobState& job, ConstMatrixView X, ConstMatrixView S);

/// The canonical orbitals: X1 (in) becomes X. Returns the eigenvalue of each column (nbf), which
/// the caller keeps as the job's overlap_eigenvalues. A column of eigenvalue e <= 0 is scaled by 0
/// (it is dropped later), never by 1/sqrt(e).
std::vector<double> CANORTH(const JobState& job, ConstMatrixView S, MatrixView X);
/// Fatal when a complex pair or the partners of a degenerate irrep have eigenvalues more than 1e-6
/// apart. Only the used columns of each type or irrep take part.
void EVALSYM(const JobState& job, std::span<const double> e);
/// Drops the unused and the small-eigenvalue columns (sorted last, -1234) and recounts nsybf.
/// Returns the number of small-eigenvalue columns dropped.
int RMSMALLE(JobState& job, MatrixView X);
/// Fatal when T^T S T differs from 1 by more than keycut_settings(3) on the columns with use >= 0.
void TESTORTH(const JobState& job, ConstMatrixView S, ConstMatrixView T, int n,
              std::span<const std::int32_t> use);
/// Diagnostic: the eigenvalues of S as one block, printed.
void DIAGS(const JobState& job, ConstMatrixView S);

/// The atomic canonical orbitals from the one-centre blocks of S in the unit-shell basis U;
/// U is replaced by them. Returns the atomic eigenvalues. ZATMCO is this call with
/// its scratch.
std::vector<double> XDIAGIT(const JobState& job, ConstMatrixView S, MatrixView U);
/// For one atom at symmetry level 8: the atomic orbitals C become the orthogonal basis (returned in
/// X), with one symmetry type per component code.
void CPATMCO(JobState& job, ConstMatrixView C, std::span<const double> atomic_eigenvalues, MatrixView X);

/// The older construction of X1: unit matrix, symmetry orbitals over every working function,
/// complex members of equal length, the five-d reduction and the recontraction.
void ZCANOLD(JobState& job, ConstMatrixView S, MatrixView X, const OrthogonalBasisOptions& options);
void UNITCO(const JobState& job, MatrixView X);
void FIXSOX(const JobState& job, ConstMatrixView S, MatrixView X);
void RM6D(JobState& job, MatrixView X);
void RMDECON(JobState& job, MatrixView X);

/// The in-memory chain of the orthogonal basis: X from S. Returns the atomic canonical orbitals
/// (the new label 24) beside X.
struct OrthogonalBasis {
  std::vector<double> X;
  std::vector<double> atomic_orbitals;
  int small_dropped = 0;
  int canonical_orbitals = 0;
};
OrthogonalBasis build_orthogonal_basis(JobState& job, std::span<const double> S,
                                       const OrthogonalBasisOptions& options = {});

/// The program step: S from strip label 2 (folded first at symmetry level 8), X to label 1, X^T to
/// label 3, the atomic orbitals to label 24, and the counts.
void ZCANORTH(JobState& job, const OrthogonalBasisOptions& options = {});

}  // namespace torvex
