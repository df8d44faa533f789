#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The job options that the eigen-solver reads.
struct EigenSolverOptions {
  int convention = 0;   // int_options(16): 1 forces the canonical form of degenerate vectors, -1 forbids it
  int tie_break = 0;    // int_options(20): 1 breaks ties between equal element magnitudes
  int print_level = 0;  // print_levels(169): 2 prints the blocks and the eigenvectors
  int orthonormalisation_print_level = 0;  // print_levels(198), passed to ORTHD
};
/// The job's eigen-solver options.
inline EigenSolverOptions eigen_solver_options(const JobState& job) {
  return {job.int_options[IntOption::eigenvector_sign], job.int_options[IntOption::eigenvector_tie_break],
          job.print_levels[PrintLevel::block_diagonalisation], job.print_levels[PrintLevel::symmetry_setup]};
}

/// Diagonalises the symmetric n x n matrix a whose rows and columns carry labels: functions of
/// different labels are never mixed, each label's block is solved alone (in the order in which the
/// labels first appear), and a negative label's block is taken as diagonal. On return column j of a
/// is an eigenvector, e[j] its eigenvalue.
///
/// order 0 or 1: each block's eigenvalues ascending in the columns of that block's rows; -1: the same
/// descending; >= 2 / <= -2: all eigenpairs by ascending / descending eigenvalue.
/// With flag 1 (unless options.convention overrides it) the vectors of eigenvalues that agree to
/// 1e-10 are put into one fixed form, independent of the rotation the solver returns: the last of a
/// run has the largest element in the earliest row that tells them apart, the others none there,
/// then re-orthonormalised; the first element above 1e-6 of every vector is positive. Without it
/// the largest element of every vector is positive.
void ZDIABLK(int flag, int order, MatrixView a, std::span<double> e, std::span<const std::int32_t> labels,
             const EigenSolverOptions& options = {});

/// ZDIABLK with the solver's work array (3 * leading dimension reals) given.
void DIABLK(int flag, int order, MatrixView a, std::span<double> e, std::span<const std::int32_t> labels,
            const EigenSolverOptions& options, std::span<double> work);

/// Whole-matrix eigen-solution, ascending, with the canonical form of degenerate vectors unless
/// options.convention is -1; `name` only appears in the messages. No sign convention.
void OSSYEV(std::string_view name, MatrixView a, std::span<double> e, const EigenSolverOptions& options = {});

/// Finds the runs of degenerate eigenvalues among e[p .. p+m-1] (neighbours within 1e-10) of the
/// block that starts at row and column p of a, and gives each run its fixed form by DAYGLO.
/// mode 1 rotates within a run, mode 2 only reorders its columns. The neighbours are compared in the
/// direction of the spectrum's order, so that a descending spectrum has only its true runs.
void GIGOLO(int mode, int m, int p, MatrixView a, std::span<double> e, int tie_break,
            bool descending = false);

/// The fixed form of one run: columns p + start .. p + start + length - 1 of the block of m rows
/// and columns at p. Vectors that cannot be told apart are fatal (" DayGlo: identical eigenvectors ",
/// " DayGlo: could not sort all orbitals ").
void DAYGLO(int mode, int m, int length, int start, int p, MatrixView a, std::span<double> e, int tie_break);

}  // namespace torvex
