#pragma once

#include <span>

#include "state/job_state.hpp"

namespace torvex {

// The NxN file (unit 82): whole nbf x nbf matrices under record numbers 1..5000, each stored as
// nxn_length reals (for packed use one upper triangle, nbf (nbf + 1) / 2). A matrix whose file
// record the state on file names is written to another record (the lowest that neither the state
// on file nor this process uses, else a new one); at most 5000 file records exist.
//
// Packing codes: 0 none, 1 symmetric, -1 antisymmetric. The packed layout is the upper triangle
// column by column, a(j,i) (j <= i) at position i(i-1)/2 + j.

/// Notes the file records that `job`, as just restored or saved, names (see RecordLedger).
void name_nxn_records_on_file(JobState& job);

/// Refuses (fatal, status 1) an NxN file whose records named by the directory do not agree with
/// the seal the state was saved with (entry 30, words 3 and 4): a file of another job, basis or
/// step. Called where a program opens unit 82.
void check_nxn_file(JobState& job);
/// Sets the state's seal of the NxN file from the records it names now; SAVEIT calls it.
void seal_nxn_file(JobState& job);

/// Stores the nbf x nbf matrix `a` under `irec`, packed when ipack is not 0; on return `a` holds
/// the full matrix again (for ipack 1 symmetrised from its upper triangle).
void WRNXNL(JobState& job, int irec, std::span<double> a, int ipack);
/// Fills `a` from record `irec`, unpacking when ipack is not 0.
void RDNXNL(const JobState& job, int irec, std::span<double> a, int ipack);

/// Packs the upper triangle of the n x n matrix in `a` into its first n(n+1)/2 elements.
void TPAC(int n, std::span<double> a, int ipack);
/// Unpacks in place: a(i,j) = sign a(j,i) below the diagonal, sign -1 for ipack = -1.
void UPAC(int n, std::span<double> a, int ipack);

}  // namespace torvex
