#pragma once

#include <span>

#include "state/job_state.hpp"

namespace torvex {

// The strip store "ionbyn": the job's matrices under labels 1..5000. A matrix is cut into strips,
// each one record of unit 81 (2 nbf mtrip 4-byte units, cap = nbf mtrip reals) or, with
// int_options(5) on and a label that allows it, one named work array of cap reals. Label `label`
// owns slots indnxn(label) + 1 .. indnxn(label) + nstrip; slot s holds the record number inxn(s),
// or marks a strip held in memory. A negative indnxn means the label was never written.
//
// Modes (irec): 0 the whole matrix strip by strip, strip k holding strip_columns(k) columns;
// > 0 the whole matrix as the single strip irec; < 0 the whole matrix cut into full strips of cap
// values (at most 20).
//
// Memory strips belong to the process that wrote them. Their inxn entries are saved with the job
// but a later program finds no array behind them and reports the label empty.
//
// Bad arguments end the run with the " bad input to wrstrip: " (or rdstrip) report: a label
// outside 1..5000, no rows or columns, a span shorter than nrow ncol, irec above nstrip, a matrix
// that needs more strips than the label owns, or a strip of more than cap values.

/// Notes the records of unit 81 that `job`, as just restored or saved, names: later writes of
/// their strips go to other records (the lowest that neither the state on file nor this process
/// uses, else a new one at the end), so that a run that stops before its save leaves every strip
/// of the saved state as it was.
void name_strip_records_on_file(JobState& job);

/// Refuses (fatal, status 1) a strip store whose records named by `job`, as just restored, do not
/// agree with the seal the state was saved with (entry 30, words 1 and 2): a store of another job,
/// another basis or another step, or one overwritten since. A record the state names that the file
/// lacks ends the run through the record-file layer. Called where a program opens unit 81.
void check_strip_store(JobState& job);
/// Sets the state's seal of the strip store from the records it names now; SAVEIT calls it.
void seal_strip_store(JobState& job);

/// Forgets this process's memory strips, so that their labels read as empty. MEMINIT frees every
/// array: a process that starts the memory manager afresh calls this first.
void forget_memory_strips();

/// Labels whose strips always go to unit 81, whatever the memory option.
bool strip_label_on_disk(int label);

/// Stores the nrow x ncol reals of `a` (column order) under `label`. In zero-integrals mode a
/// non-positive nrow or ncol is first set to 1 in the caller's variable (elements beyond `a` are
/// stored as zeros then).
void WRSTRIP(JobState& job, int& nrow, int& ncol, int label, int irec, std::span<const double> a);
/// Reads the nrow x ncol matrix stored under `label` into `a`; zeros in zero-integrals mode.
/// A label never written, or a strip with no record or no array in this process, gives the
/// "(ionbyn) is empty" report.
void RDSTRIP(const JobState& job, int nrow, int ncol, int label, int irec, std::span<double> a);

/// Transfer modes of DBSTRIP.
enum class StripTransfer { strip_write = 1, strip_read = 2, nxn_write = 3, nxn_read = 4 };
/// The check sum (sum of squares) of one transfer at debug level 2 and above, and the magnitude
/// histogram at level 11.
void DBSTRIP(int debug_level, std::span<const double> a, int label, StripTransfer mode);

/// Lists the labels in use and the NxN records in use.
void STRIPRT(const JobState& job);
/// Prints the sizes and, for every label written, its slot base and records.
void DUMPNXN(const JobState& job);

}  // namespace torvex
