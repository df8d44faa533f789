/*
 * Reduces the records of work files to 64-bit seals that can be compared with a job state.
 * record_digest condenses one record, SealFold chains such digests so that their order counts, and
 * seal_of_records drives both over a list of direct records, asking the ledger before it reads the
 * file. The word functions split a seal for storage and join it again, and foreign_file ends the
 * run on a mismatch. Changing a constant, a mixing step or the folding order changes the seals, so
 * states saved earlier would no longer match their files.
 */
#include "storage/work_file_seals.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr std::uint64_t odd_1 = 0x9e3779b97f4a7c15;  // 2^64 / golden ratio, odd
constexpr std::uint64_t odd_2 = 0xbf58476d1ce4e5b9;
constexpr std::uint64_t odd_3 = 0x94d049bb133111eb;

/// A bijective mix of 64 bits: every input bit reaches every output bit.
constexpr std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * odd_2;
  x = (x ^ (x >> 27)) * odd_3;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t record_digest(std::span<const std::byte> bytes) {
  // Four independent lanes over 8-byte words, so that the multiplies overlap; the tail is padded
  // with zeros and the length mixed in, so records that differ only by trailing zeros differ.
  std::array<std::uint64_t, 4> lane = {odd_1, odd_2, odd_3, odd_1 ^ odd_2};
  const std::size_t words = bytes.size() / 8;
  std::size_t w = 0;
  for (; w + 4 <= words; w += 4)
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t value = 0;
      std::memcpy(&value, bytes.data() + 8 * (w + k), 8);
      lane[k] = std::rotl((lane[k] ^ value) * odd_1, 29);
    }
  // Fewer than 32 bytes are left here: for 50 bytes, words is 6, the loop stops at w = 4 and 18
  // bytes go into the tail.
  std::array<std::byte, 32> tail{};
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(8 * w), bytes.end(), tail.begin());
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint64_t value = 0;
    std::memcpy(&value, tail.data() + 8 * k, 8);
    lane[k] = std::rotl((lane[k] ^ value) * odd_1, 29);
  }
  std::uint64_t digest = bytes.size();
  for (std::uint64_t l : lane) digest = mixed(digest ^ mixed(l));
  return digest;
}

void SealFold::add(std::uint64_t digest) {
  state_ = mixed(state_ * odd_1 ^ digest);
  any_ = true;
}

std::uint64_t SealFold::seal() const {
  // Zero is reserved for an empty fold, so a state that happens to be 0 is returned as 1.
  if (!any_) return 0;
  return state_ == 0 ? 1 : state_;
}

std::uint64_t seal_of_words(std::int32_t low, std::int32_t high) {
  // The casts to unsigned 32 bits prevent sign extension: low = -1 with high = 0 gives
  // 0x00000000ffffffff, where a direct widening would fill the high half with ones too.
  return std::uint64_t{static_cast<std::uint32_t>(low)} | std::uint64_t{static_cast<std::uint32_t>(high)}
                                                              << 32;
}

void set_seal_words(std::uint64_t seal, std::int32_t& low, std::int32_t& high) {
  low = static_cast<std::int32_t>(static_cast<std::uint32_t>(seal & 0xffffffffu));
  high = static_cast<std::int32_t>(static_cast<std::uint32_t>(seal >> 32));
}

std::uint64_t seal_of_records(int unit_number, std::span<const std::int64_t> records, MissingRecord missing,
                              RecordLedger* ledger) {
  // A record the file lacks: a digest no record's bytes give in practice.
  constexpr std::uint64_t absent = 0xa5a5a5a5a5a5a5a5;
  SealFold fold;
  std::vector<std::byte> record;
  Unit& u = unit(unit_number);
  record.resize(static_cast<std::size_t>(std::max(u.record_length(), 0)) * 4);
  for (std::int64_t r : records) {
    std::uint64_t digest = 0;
    if (ledger == nullptr || !ledger->digest_of(r, digest)) {
      if (missing == MissingRecord::fatal) {
        u.read_direct(r, record);
        digest = record_digest(record);
      } else {
        digest = u.try_read_direct(r, record).ok() ? record_digest(record) : absent;
      }
      // An absent record is not noted, so a later call with the same ledger tries the file again.
      if (ledger != nullptr && digest != absent) ledger->note_digest(r, digest);
    }
    fold.add(digest);
  }
  return fold.seal();
}

void foreign_file(int unit_number, std::string_view kind, std::string_view contents) {
  GIVEUP();
  out().list(" unit " + std::to_string(unit_number) + " (" + std::string(kind) + ", " +
             unit(unit_number).file() + ") does not hold the " + std::string(contents) +
             " of this job state:");
  out().list(" it belongs to another job, basis or step, or was changed since the state was saved");
  SPLAT();
}

}  // namespace torvex
