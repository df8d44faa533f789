#pragma once

#include <span>

#include "scf/scf_run.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The Fock matrix of the orthogonal basis from the core Hamiltonian and the J and K matrices of
// the Hamiltonians, and the running sums of an incremental build. The bases of fock_counts:
//   L0 (jk_label_base)       label L0 the latest orthogonal-basis Fock matrix, L0 + 2h - 1 and
//                            L0 + 2h the J and K of Hamiltonian h;
//   L1 (diis_label_base)     label L1 + h the Fock-type matrix of Hamiltonian h;
//   R0 (jk_sum_record_base)  NxN record R0 + i the running sum of member i of the J/K list.
// With incremental builds (iupdat = 1 in the run's J/K levels, which the cut-off set-up chose) J
// and K come from the density change and the sums carry the rest. Records 4000 + 2 nham + i keep a second J/K
// history for multi-step jobs, and the Fock-type sums of Hamiltonian h lie in record fock_type_record(h).

/// The NxN record of the running Fock-type sum of Hamiltonian h: 3000 + h for h = 1, 2, and
/// 3200 + h above, clear of the DIIS history from 3003 on.
int fock_type_record(int h);

/// Label 6 (N x nmo) copied to label 21.
void SAVOR(JobState& job);

/// Adds the running sums to the J/K labels (iupdat = 1) and stores the new sums.
void FUPDATE(JobState& job, const ScfRun& run, std::span<double> F, std::span<double> W);
void ZFUPDATE(JobState& job, const ScfRun& run);
/// The same for the J members only.
void FUPDATJ(JobState& job, const ScfRun& run, std::span<double> F, std::span<double> W);
void ZFUPDATJ(JobState& job, const ScfRun& run);
/// FUPDATE with the second history of multi-step jobs and the Fock-type sums.
void FUPDATJORKB(JobState& job, ScfRun& run, std::span<double> F, std::span<double> W);
void ZFUPDATJORKB(JobState& job, ScfRun& run);

/// The closed-shell atomic-orbital Fock matrix H0 + 2 J - K into F and label 4; W is work.
void AOFOCK(JobState& job, std::span<double> F, std::span<double> W);
/// Label 8 = (label 3) F (label 1), strip by strip.
void ZCOFHF(JobState& job);
/// Label 8 and label L0 = X^T F X, in memory.
void ZCOFHFM(JobState& job);
/// Label 8 and L0 = L0 + X^T (2 J - K) X from the increments under 1001 and 1002 (iupdat = 1;
/// functions below keycut_settings(10) take no part), else ZCOFHFM.
void FOKUPDATE(JobState& job, const ScfRun& run);

}  // namespace torvex
