#pragma once

#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The table of the keywords the user gave explicitly: an open-addressing hash table of 128 slots
// in `keyword_table` (keys, a user flag per slot, and the counts of keys, lookups and probes). It
// lives in the job state, so a key set by one program is seen by the next.

inline constexpr int keyword_slots = 128;
inline constexpr int keyword_length = 10;

/// The slot of a key in 0..n-1. Over the key up to its last non-blank, h = (127 h + c) mod 32767
/// (c the byte 0..255); then with A = (sqrt(5) - 1) / 2 the multiplicative hash
/// trunc(n frac(32767 frac(h A))).
int IKEYHASH(std::string_view key, int n);

/// The slot 0..127 of `key`, found by probing h, h+1, h+3, h+6, ... (the triangular numbers, which
/// visit all 128 slots); a key that is absent is stored when `create`, else -1 is returned, as it
/// is when the table is full. A key of more than 10 characters ends the run. At print level 70 of
/// 4 and above each lookup is traced.
int IKEYSLOT(JobState& job, std::string_view key, bool create);

/// Marks `key` as given by the user; a full table ends the run.
void SETUSRIN(JobState& job, std::string_view key);

/// Whether `key` is in the table and marked as given by the user.
bool ISUSRIN(JobState& job, std::string_view key);

/// Empties the table and its counts.
void CLEARKEYHASH(JobState& job);

}  // namespace torvex
