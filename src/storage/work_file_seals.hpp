#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The seals that tie a job's direct work files to its job state. A seal is a 64-bit digest of the
// records that the state names, in the order the state names them; it is stored in the state as
// two 32-bit words (low half first) and checked when a program opens the file, so that a file of
// another job, another basis or another step, or one that was overwritten, is refused before a
// number is taken from it. No record named: seal 0. The files' formats do not change.

/// The digest of one record's bytes (the record number is not part of it).
std::uint64_t record_digest(std::span<const std::byte> bytes);

/// The seal of a list of record digests, in order; 0 for an empty list, never 0 otherwise.
class SealFold {
 public:
  void add(std::uint64_t digest);
  std::uint64_t seal() const;

 private:
  std::uint64_t state_ = 0x243f6a8885a308d3;  // the fraction of pi
  bool any_ = false;
};

/// The seal that two words of the job state hold, and the words of a seal.
std::uint64_t seal_of_words(std::int32_t low, std::int32_t high);
void set_seal_words(std::uint64_t seal, std::int32_t& low, std::int32_t& high);

/// What a record that the file lacks does to a seal: it ends the run through the record-file
/// layer (a check before use), or it counts as absent (a save seals the file as it stands).
enum class MissingRecord { fatal, absent };

/// The seal of `records` of the open direct unit `unit_number`, each read whole. With a ledger, a
/// record whose digest it knows is not read again, and the digests read are noted in it.
std::uint64_t seal_of_records(int unit_number, std::span<const std::int64_t> records, MissingRecord missing,
                              RecordLedger* ledger = nullptr);

/// Ends the run (status 1) for a file whose seal differs from the state's:
///   " unit 81 (strip store, fort.81) does not hold the strips of this job state:"
///   " it belongs to another job, basis or step, or was changed since the state was saved"
[[noreturn]] void foreign_file(int unit_number, std::string_view kind, std::string_view contents);

}  // namespace torvex
