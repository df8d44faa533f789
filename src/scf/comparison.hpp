#pragma once

#include <string_view>

#include "numerics/matrix_view.hpp"
#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Comparison of two runs: the J, K and Fock matrices of this run (kept under 3101..3104) against
// those of another run read from the job's input file ($nbyn section, under 3202..3204), in the
// atomic-orbital basis, the orbital basis and the orthogonal basis; and the shell overlaps of two
// orbital sets. Every difference is d = (first operand) - (second operand). All reports go to the
// printed output. A, B, D, S, C, W, O, V are nbf x nbf work matrices.

/// Mode 1 or 3: labels 6, 1001, 1002 to 3101, 3102, 3103; mode 2 or 3: label 8 to 3104.
void SAVEOJK(JobState& job, int mode);
/// Reads the $nbyn section: operand blocks "j-ao", "k-ao" and "f-co", each nbf columns of
/// (4F19.15) lines, into 3202, 3203, 3204; run.comparison_operands counts 1, 10, 100 for each.
void INREDOJK(JobState& job, ScfRun& run, MatrixView a);
void ZINREDOJK(JobState& job, ScfRun& run);
/// The whole comparison, as print_levels(142) asks (units digit 1: J and K too; tens digit 1:
/// the block tables).
void CMPOJK(JobState& job);
/// Label lj := H0 + 2 (label lj) - (label lk).
void FORM2JMK(JobState& job, int lj, int lk, MatrixView A, MatrixView B);
/// Largest and mean differences by class of the function pair (short- or long-range functions).
void COMPNXN(const JobState& job, std::string_view title, int la, int lb, MatrixView A, MatrixView B);
/// Sums of the differences over the pairs of basis blocks (the upper triangle).
void CMPNXN(const JobState& job, int la, int lb, MatrixView A, MatrixView B);
/// Mean, RMS and largest differences over the occupied and virtual blocks of orbital matrices.
void COMPMO(const JobState& job, std::string_view title, int la, int lb, MatrixView A, MatrixView B);
/// The diagonal and off-diagonal differences, plain and weighted by the density under ld.
void COMPCO(const JobState& job, std::string_view title, int la, int lb, int ld, MatrixView A, MatrixView B,
            MatrixView D);
/// Sum of squared overlaps, shell by shell, of the occupied orbitals under la and lb.
void WVCOMP(const JobState& job, int la, int lb, MatrixView S, MatrixView C, MatrixView W);
void ZWVCOMP(const JobState& job, int la, int lb);
/// The same with the shells kept apart, and the singular values of each shell's overlap.
void WVBIORTH(const JobState& job, int la, int lb, MatrixView S, MatrixView C, MatrixView W, MatrixView O,
              MatrixView V);
void ZWVBIORTH(const JobState& job, int la, int lb);

}  // namespace torvex
