#pragma once

#include <array>
#include <memory>

#include "gradient/gradient_array.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "lmp2/dense.hpp"
#include "lmp2/jk_builder.hpp"
#include "lmp2/pair_file.hpp"
#include "programs/gradient/potential_terms.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The three programs of the LMP2 gradient. lmp2gda solves the orbital response of the LMP2
// functional and leaves the energy-weighted density W (label 51) and the relaxed density D
// (label 52); lmp2gdb contracts them with the derivative integrals,
//   dE/dR += tr(W dS/dR) + tr(D dh/dR) + dE(D + D_hf, D_hf)/dR,   E(A, B) = tr(A G[B]),
// D_hf = C_o C_o^T; lmp2dip turns the relaxed density into the dipole moment. Each runs inside the
// program frame; the J/K builds come in through `builders`.

/// lmp2gda.
void LMP2GDRIVA(JobState& job, const Lmp2Builders& builders);
/// lmp2gdb.
void LMP2GDRIVB(JobState& job, const Lmp2Builders& builders);
/// lmp2dip.
void LMP2DIP0(JobState& job, const Lmp2Builders& builders);

/// The first pass that lmp2gda and lmp2dip share: the copies of the inputs (6 -> 1004, 10 -> 1005,
/// 1003 -> 6, 11 -> 1010, 12 -> 1012), HFREAD, the pair file, then labels 54, 50, 55, 58, 50 and
/// the Z vector under 59. The tables are checked before anything is written.
void lmp2_first_pass(JobState& job, const JkBuilder& jk, const PairTables& tables,
                     const PairAmplitudes& pairs);
/// Refuses (fatal) a job whose LMP2 inputs were not made from its current orbitals: the energy
/// step sets the run flag (entry 153) to 1.0, and orbitals solved again clear it.
void require_current_lmp2_inputs(const JobState& job);
/// The input copies and HFREAD of that pass.
void copy_lmp2_inputs(JobState& job);
/// The copies, then the pair tables checked and the pair file opened and checked against them.
/// Strips kept in memory (int_options(5) not 0) are refused: they would not reach lmp2gdb.
std::unique_ptr<PairTables> open_lmp2_inputs(JobState& job);

// The one-electron terms of lmp2gdb, from the rows of labels 51 (W) and 52 (D) atom by atom: gA
// receives the overlap or operator-centre part, gB the integral part.

/// gA = tr(W dS/dR), gB = tr(D dT/dR).
void DOLKELMP2G(JobState& job, Gradient& ga, Gradient& gb);
/// The nuclear attraction: gA the Hellmann-Feynman term on the nuclei (none with the ECP switch
/// above 1), gB tr(D dV/dR) of the nuclei and the point charges, in batches of 128 points.
void DRIVENA2LMP2G(JobState& job, Gradient& ga, Gradient& gb);
/// NAI2LMP2G: the attraction terms of one point set with the LMP2 density rows (2 D of
/// ZWDENFORKENAI): NAI2 of the gradient program over the nuclei (`nuclei`, mode 0: gA takes the
/// operator-centre terms) or the external point charges (mode 1: gB alone).
void NAI2LMP2G(const JobState& job, const AttractionSetup& setup, const PointSet& points, Gradient& ga,
               Gradient& gb, AtomTermScratch scratch, bool nuclei);
/// The effective core potentials: gA the operator-centre term, gB tr(D dU/dR).
void ECP2MP(JobState& job, const EcpTables& tables, Gradient& ga, Gradient& gb);

/// The nuclear repulsion and the nuclei's repulsion with the point charges, both into g (a library
/// routine of lmp2gdb that no step calls).
void DENUC(const JobState& job, Gradient& g);

/// sym(A2FROMF1 - A2FROMF2 + C Z C_o^T) + C_o C_o^T: the relaxed density with the occupied one.
lmp2::Matrix DENJKLMP2D(const JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
/// D := D + C_o C_o^T.
void DENOCCADD(const JobState& job, MatrixView d);
/// B := s A.
void SCALDEN1(double s, ConstMatrixView a, MatrixView b);

/// The two-electron term of the LMP2 gradient, dE(D, D_hf)/dR with D = DENJKLMP2D, added into
/// `running`. The grid part is left out when the run is fully analytic (the analytic part then
/// holds all of it) or the integrals are switched off; the analytic part runs whenever the
/// builder has one. At gradient print level 2 the parts are printed.
void DER1BLMP2G(JobState& job, const TwoElectronGradientBuilder& builder, const PairTables& tables,
                const PairAmplitudes& pairs, Gradient& running);

/// Labels 52 (sym(1/2 (A2FROMF1 - A2FROMF2 + C Z C_o^T)) + D_0), 2025 (1/2 sym(C Z C_o^T)) and 5
/// (D_0, the occupied density of label 6); prints "E2 From LMP density" with
/// tr((A2FROMF1 - A2FROMF2) F), which is -E2.
void TOTDENHIJ(JobState& job, const PairTables& tables, const PairAmplitudes& pairs);
/// sum_ij W(j, i) F(i, j), F the AO Fock matrix (label 4); printed.
double ADENTEST(const JobState& job, ConstMatrixView w);
/// The charge and dipole of the electrons of the half density D (weight -2) and the nuclei about
/// `origin`, into dipole_results and printed.
void LMP2DIPOLE(JobState& job, const std::array<double, 3>& origin, ConstMatrixView d);
/// LMP2DIPOLE of label 52 (about the origin of dipole_results' caller: the centre of mass).
void ZLMP2DIPOLE(JobState& job);

}  // namespace torvex
